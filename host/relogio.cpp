/*
 * Reads the steady clock in nanoseconds unless a replacement function is set; the atomic pointer
 * shared by both functions allows a swap while other threads read.
 */
#include "host/relogio.h"

#include <atomic>
#include <chrono>

namespace host {

namespace {
std::atomic<Relogio> relogioDeTeste{nullptr};
}

std::int64_t agoraNs() noexcept {
    if (Relogio r = relogioDeTeste.load(std::memory_order_acquire)) return r();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void definirRelogio(Relogio relogio) noexcept { relogioDeTeste.store(relogio, std::memory_order_release); }

}  // namespace host
