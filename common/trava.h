// The component's lock. On Windows a slim reader/writer lock in exclusive mode: it needs no
// allocation and cannot fail, so taking it can never throw, not even outside a catch. Natively
// (tests, sanitizers) a std::mutex, which the thread sanitizer understands.
#pragma once

#ifdef _WIN32
#include <type_traits>
#include <utility>

#include "common/com.h"

class Trava {
public:
    constexpr Trava() noexcept = default;
    Trava(const Trava&) = delete;
    Trava& operator=(const Trava&) = delete;

    void lock() noexcept { AcquireSRWLockExclusive(&s_); }
    bool try_lock() noexcept { return TryAcquireSRWLockExclusive(&s_) != 0; }
    void unlock() noexcept { ReleaseSRWLockExclusive(&s_); }

private:
    SRWLOCK s_ = SRWLOCK_INIT;
};
// Nothing to run at process exit, while other threads may still hold it.
static_assert(std::is_trivially_destructible_v<Trava>);
static_assert(noexcept(std::declval<Trava&>().lock()) && noexcept(std::declval<Trava&>().unlock()));
#else
#include <mutex>
using Trava = std::mutex;
#endif
