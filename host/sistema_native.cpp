#include <atomic>

#include "host/host.h"

namespace host {
std::uint32_t idDestaThread() noexcept {
    static std::atomic<std::uint32_t> proximo{1};
    thread_local std::uint32_t id = proximo.fetch_add(1, std::memory_order_relaxed);
    return id;
}
}  // namespace host
