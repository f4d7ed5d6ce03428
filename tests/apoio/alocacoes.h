// Heap allocations made by the calling thread, counted by the replaced global operator new,
// and the allocations and frees it made while holding the component lock being watched.
#pragma once

class Trava;

namespace apoio {

long alocacoesAteAgora() noexcept;
// The lock whose holders' allocations and frees are counted (none: nullptr). Natively only:
// under Windows nothing is counted.
void vigiarTrava(const Trava* trava) noexcept;
long usosDoMonteSobTravaAteAgora() noexcept;

}  // namespace apoio
