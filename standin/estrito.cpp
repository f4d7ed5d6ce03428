// What the stand-in refuses as the framework does, counted: calls made on the wrong thread,
// handlers that answered a failure, and last releases of an object off its owner's thread.
#include <atomic>
#include <mutex>
#include <string>

#include "standin/interno.h"

namespace standin {

namespace {

std::atomic<long> violacoes_{0};
std::atomic<long> liberacoes_{0};
std::mutex travaDaPrimeira;
std::string primeira;

}  // namespace

namespace interno {

HRESULT violar(const char* oque, HRESULT codigo) noexcept {
    if (violacoes_.fetch_add(1) == 0) {
        try {
            std::lock_guard<std::mutex> g(travaDaPrimeira);
            primeira = oque;
        } catch (...) {
        }
    }
    return codigo;
}

void contarLiberacaoForaDaDona() noexcept { liberacoes_.fetch_add(1); }

}  // namespace interno

long violacoes() { return violacoes_.load(); }

std::string primeiraViolacao() {
    std::lock_guard<std::mutex> g(travaDaPrimeira);
    return violacoes_.load() ? primeira : std::string();
}

void zerarViolacoes() {
    std::lock_guard<std::mutex> g(travaDaPrimeira);
    violacoes_.store(0);
    primeira.clear();
}

long liberacoesForaDaDona() { return liberacoes_.load(); }
void zerarLiberacoesForaDaDona() { liberacoes_.store(0); }

}  // namespace standin
