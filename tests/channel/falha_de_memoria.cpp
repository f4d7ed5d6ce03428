#include "falha_de_memoria.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so that nothing else in the process (a watchdog, the test runner)
// is hit by a failure meant for the code under test.
thread_local long restantes = -1;  // -1: no limit
thread_local long recusadasNaThread = 0;

}  // namespace

namespace falhaDeMemoria {

void armar(long permitidas) noexcept {
    restantes = permitidas;
    recusadasNaThread = 0;
}
void desarmar() noexcept { restantes = -1; }
long recusadas() noexcept { return recusadasNaThread; }

}  // namespace falhaDeMemoria

void* operator new(std::size_t n) {
    if (restantes == 0) {
        ++recusadasNaThread;
        throw std::bad_alloc();
    }
    if (restantes > 0) --restantes;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
