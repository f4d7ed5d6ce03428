#include "tests/apoio/alocacoes.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long alocacoes = 0;
}

namespace apoio {
long alocacoesAteAgora() noexcept { return alocacoes; }
}

namespace {

void* alocar(std::size_t n) {
    ++alocacoes;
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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
