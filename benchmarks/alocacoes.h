// Heap allocations made by the calling thread, counted by the replaced global operator new.
#pragma once

namespace bancada {

long alocacoesAteAgora() noexcept;

}  // namespace bancada
