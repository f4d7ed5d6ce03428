/*
 * Answers the thread number on native builds straight from GetCurrentThreadId.
 */
#include "host/host.h"

namespace host {
std::uint32_t idDestaThread() noexcept { return GetCurrentThreadId(); }
}  // namespace host
