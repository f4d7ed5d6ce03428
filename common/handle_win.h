// A move-only owner of one kernel handle. Win32 is not consistent about what "no handle"
// is: CreateFile/CreateNamedPipe answer INVALID_HANDLE_VALUE, CreateEvent/CreateThread NULL.
// The kind of handle decides which value is empty, so a failed call is never closed.
#pragma once

#include <utility>

#include "common/com.h"

struct NuloInvalido {
    static HANDLE vazio() noexcept { return nullptr; }
};
struct ValorInvalido {
    static HANDLE vazio() noexcept { return INVALID_HANDLE_VALUE; }
};

template <class Vazio>
class HandleBase {
public:
    HandleBase() noexcept = default;
    explicit HandleBase(HANDLE h) noexcept : h_(h) {}
    HandleBase(HandleBase&& o) noexcept : h_(std::exchange(o.h_, Vazio::vazio())) {}
    HandleBase& operator=(HandleBase&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, Vazio::vazio());
        }
        return *this;
    }
    HandleBase(const HandleBase&) = delete;
    HandleBase& operator=(const HandleBase&) = delete;
    ~HandleBase() { reset(); }

    HANDLE get() const noexcept { return h_; }
    bool valido() const noexcept { return h_ != Vazio::vazio(); }
    explicit operator bool() const noexcept { return valido(); }

    [[nodiscard]] HANDLE release() noexcept { return std::exchange(h_, Vazio::vazio()); }
    void reset(HANDLE novo = Vazio::vazio()) noexcept {
        HANDLE velho = std::exchange(h_, novo);
        if (velho != Vazio::vazio()) CloseHandle(velho);
    }

private:
    HANDLE h_ = Vazio::vazio();
};

// Files and pipe instances (INVALID_HANDLE_VALUE when there is none).
using HandleDeArquivo = HandleBase<ValorInvalido>;
// Events, threads, processes (NULL when there is none).
using Handle = HandleBase<NuloInvalido>;
