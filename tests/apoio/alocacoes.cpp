/*
 * Puts malloc and free behind the global operator new and delete and counts their use. The new
 * forms end in alocar and the delete forms in soltar, which add to counters of the calling thread,
 * so counting needs no lock. Nothing resets the counters: a caller compares readings taken before
 * and after.
 */
#include "tests/apoio/alocacoes.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "common/trava.h"

namespace {
thread_local long alocacoes = 0;
thread_local long sobTrava = 0;
std::atomic<const Trava*> vigiada{nullptr};

bool sobAVigiada() noexcept {
#ifdef _WIN32
    return false;  // the Windows lock does not know its holder
#else
    const Trava* t = vigiada.load(std::memory_order_relaxed);
    return t && t->seguraNestaThread();
#endif
}
}  // namespace

namespace apoio {
long alocacoesAteAgora() noexcept { return alocacoes; }
void vigiarTrava(const Trava* trava) noexcept { vigiada.store(trava); }
long usosDoMonteSobTravaAteAgora() noexcept { return sobTrava; }
}

namespace {

void* alocar(std::size_t n) {
    ++alocacoes;
    if (sobAVigiada()) ++sobTrava;
    // malloc(0) may return null, which would pass for exhausted memory, so zero bytes become one.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return alocar(n); }
void* operator new[](std::size_t n) { return alocar(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return alocar(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
namespace {
void soltar(void* p) noexcept {
    // Deleting null touches no heap and is not counted.
    if (p && sobAVigiada()) ++sobTrava;
    std::free(p);
}
}  // namespace

void operator delete(void* p) noexcept { soltar(p); }
void operator delete[](void* p) noexcept { soltar(p); }
void operator delete(void* p, std::size_t) noexcept { soltar(p); }
void operator delete[](void* p, std::size_t) noexcept { soltar(p); }
