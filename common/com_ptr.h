// One intrusive COM pointer: owns one reference, or nothing.
#pragma once

#include <cstddef>
#include <utility>

#include "common/com.h"

template <class T>
class Com {
public:
    Com() noexcept = default;
    Com(std::nullptr_t) noexcept {}
    // Takes a new reference to p.
    explicit Com(T* p) noexcept : p_(p) { if (p_) p_->AddRef(); }
    Com(const Com& o) noexcept : Com(o.p_) {}
    Com(Com&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~Com() { reset(); }

    Com& operator=(const Com& o) noexcept {
        Com(o).swap(*this);
        return *this;
    }
    Com& operator=(Com&& o) noexcept {
        Com(std::move(o)).swap(*this);
        return *this;
    }
    Com& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    // Adopts a reference the caller already owns.
    static Com attach(T* p) noexcept {
        Com c;
        c.p_ = p;
        return c;
    }
    // Gives up ownership without releasing.
    [[nodiscard]] T* detach() noexcept { return std::exchange(p_, nullptr); }
    // Releases what is held and offers the slot to an out parameter.
    T** put() noexcept {
        reset();
        return &p_;
    }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

    void reset() noexcept {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    void swap(Com& o) noexcept { std::swap(p_, o.p_); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // QueryInterface; empty when the object does not answer.
    template <class U>
    Com<U> as() const noexcept {
        Com<U> u;
        if (p_) p_->QueryInterface(__uuidof(U), u.putVoid());
        return u;
    }

    // Hands a new reference out through an interface out pointer.
    void copyTo(T** out) const noexcept {
        if (p_) p_->AddRef();
        *out = p_;
    }

private:
    T* p_ = nullptr;
};
