// At most one posted handler per record at any time: a mark on the record says that one is
// on its way, and the handler reads what to apply when it runs. However many commands and
// clients arrive, a queue holds at most one handler of a kind per record.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

// The turn of one posted handler. Claim the mark with `reservar` before making it; the
// handler calls `tomar` first, which clears the mark, and only then reads the state to apply:
// a change made after that read finds the mark clear and posts anew. A handler dropped unrun
// (a queue that refused it or ended, memory that ran out) clears the mark on its way out.
template <class Registro>
class Vez {
public:
    using Marca = std::atomic<bool> Registro::*;

    // true: the caller owns the turn and must build a Vez for it.
    static bool reservar(Registro& r, Marca marca) noexcept { return !(r.*marca).exchange(true); }

    Vez(std::shared_ptr<Registro> r, Marca marca) noexcept : registro_(std::move(r)), marca_(marca) {}
    Vez(Vez&& outra) noexcept : registro_(std::move(outra.registro_)), marca_(outra.marca_) {}
    Vez(const Vez&) = delete;
    Vez& operator=(const Vez&) = delete;
    Vez& operator=(Vez&&) = delete;
    ~Vez() {
        if (registro_) ((*registro_).*marca_).store(false);
    }

    // Ends the turn and hands over the record (empty on a second call).
    std::shared_ptr<Registro> tomar() noexcept {
        std::shared_ptr<Registro> r = std::move(registro_);
        if (r) ((*r).*marca_).store(false);
        return r;
    }

private:
    std::shared_ptr<Registro> registro_;
    Marca marca_;
};
