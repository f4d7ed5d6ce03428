// What one idle session costs the host of its own: the heap it keeps and the stack it
// touches while it waits for its client's next bytes (the platform's own cost of a thread
// comes on top). Run: build/native/bin/ulo_custo_da_sessao
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "channel/pedidos.h"
#include "channel/sessao.h"

namespace {

std::atomic<long long> vivos{0};  // heap bytes live, counted by the operators below

// A client that said nothing yet: the session waits in its read until released.
class Ociosa final : public Conexao {
public:
    bool ler(void*, std::size_t, std::size_t& lidos) noexcept override {
        lidos = 0;
        std::unique_lock<std::mutex> l(m);
        ++esperando;
        cv.notify_all();
        cv.wait(l, [this] { return solta; });
        return true;
    }
    void fechar() noexcept override {}

    std::mutex m;
    std::condition_variable cv;
    int esperando = 0;
    bool solta = false;
};

void nada() {}

constexpr std::size_t tamanhoDaPilha = 256 * 1024;
constexpr unsigned char marca = 0xA5;

struct Sessao {
    Ociosa conexao;
    std::uint64_t id = 0;
    void* pilha = nullptr;
    pthread_t thread{};
};

void* corpo(void* p) {
    auto* s = static_cast<Sessao*>(p);
    sessaoDoCliente(s->conexao, s->id, nada);
    return nullptr;
}

}  // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    vivos += static_cast<long long>(n);
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    char* b = static_cast<char*>(p) - 16;
    vivos -= static_cast<long long>(*reinterpret_cast<std::size_t*>(b));
    std::free(b);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

int main() {
    constexpr int n = 64;
    std::vector<Sessao> sessoes(n);
    long long antes = vivos.load();
    for (int i = 0; i < n; ++i) {
        Sessao& s = sessoes[i];
        s.id = 1000 + i;
        s.pilha = std::aligned_alloc(4096, tamanhoDaPilha);
        std::memset(s.pilha, marca, tamanhoDaPilha);
        pthread_attr_t a;
        pthread_attr_init(&a);
        pthread_attr_setstack(&a, s.pilha, tamanhoDaPilha);
        pthread_create(&s.thread, &a, corpo, &s);
        pthread_attr_destroy(&a);
    }
    for (auto& s : sessoes) {
        std::unique_lock<std::mutex> l(s.conexao.m);
        s.conexao.cv.wait(l, [&] { return s.conexao.esperando > 0; });
    }
    long long heap = vivos.load() - antes;
    std::size_t tocadaMaxima = 0;
    for (auto& s : sessoes) {
        // The stack grows down: the untouched part is the run of marks at its low end.
        const unsigned char* b = static_cast<const unsigned char*>(s.pilha);
        std::size_t intocada = 0;
        while (intocada < tamanhoDaPilha && b[intocada] == marca) ++intocada;
        if (tamanhoDaPilha - intocada > tocadaMaxima) tocadaMaxima = tamanhoDaPilha - intocada;
    }
    std::size_t entradas;
    {
        std::lock_guard<Trava> t(travaDosClientes);
        entradas = clientes.size();
    }
    std::printf("sessao ociosa: %lld bytes de heap do componente (media de %d; %zu entradas na tabela), "
                "%zu bytes de pilha tocados no maximo (thread nativa, pilha de %zu KiB)\n",
                heap / n, n, entradas, tocadaMaxima, tamanhoDaPilha / 1024);
    for (auto& s : sessoes) {
        {
            std::lock_guard<std::mutex> l(s.conexao.m);
            s.conexao.solta = true;
        }
        s.conexao.cv.notify_all();
    }
    for (auto& s : sessoes) {
        pthread_join(s.thread, nullptr);
        std::free(s.pilha);
    }
    return 0;
}
