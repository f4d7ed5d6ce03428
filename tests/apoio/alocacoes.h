// Heap allocations made by the calling thread, counted by the replaced global operator new.
#pragma once

namespace apoio {

long alocacoesAteAgora() noexcept;

}  // namespace apoio
