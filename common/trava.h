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

// A std::mutex that knows which component locks the calling thread holds, so that tests can
// see what is done under one.
class Trava {
public:
    constexpr Trava() noexcept = default;
    Trava(const Trava&) = delete;
    Trava& operator=(const Trava&) = delete;

    void lock() {
        m_.lock();
        tomada();
    }
    bool try_lock() {
        if (!m_.try_lock()) return false;
        tomada();
        return true;
    }
    void unlock() {
        Seguradas& s = seguradas();
        for (int i = 0; i < s.n; ++i)
            if (s.t[i] == this) {
                s.t[i] = s.t[--s.n];
                break;
            }
        m_.unlock();
    }

    bool seguraNestaThread() const noexcept {
        const Seguradas& s = seguradas();
        for (int i = 0; i < s.n; ++i)
            if (s.t[i] == this) return true;
        return false;
    }

private:
    struct Seguradas {
        const Trava* t[16];
        int n;
    };
    static Seguradas& seguradas() noexcept {
        thread_local Seguradas s{};
        return s;
    }
    void tomada() noexcept {
        Seguradas& s = seguradas();
        if (s.n < 16) s.t[s.n++] = this;
    }
    std::mutex m_;
};
#endif
