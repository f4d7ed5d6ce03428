// The monotonic clock of the component: the steady clock, in nanoseconds.
// Tests that need exact animation values replace it through this one seam.
#pragma once

#include <cstdint>

namespace host {

std::int64_t agoraNs() noexcept;

using Relogio = std::int64_t (*)() noexcept;
// nullptr gives the steady clock back.
void definirRelogio(Relogio relogio) noexcept;

}  // namespace host
