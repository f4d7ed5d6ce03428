// Failure injection, call counters and the controllable clock.
#include <atomic>
#include <mutex>

#include "standin/interno.h"

namespace standin {

namespace {

// Keeps one armed failure and one call counter per operation, both indexed by the Operacao value,
// along with brush totals and a clock that moves only when told to. falhar arms a failure, and
// passar, called at the start of an operation, counts the call and decides whether it fails. The
// failures share a mutex because counting down and disarming must happen as one step, while the
// counters and the clock are independent atomics.
constexpr int quantas = static_cast<int>(Operacao::Quantas);

struct Falha {
    bool ativa = false;
    HRESULT codigo = S_OK;
    long faltam = 0;  // calls until the failing one (1: the next)
    bool sempre = false;
};

std::mutex travaDasFalhas;
Falha falhas[quantas];
std::atomic<long> contagens[quantas];
std::atomic<long> pinceis{0};
std::atomic<long> acrilicos{0};
std::atomic<std::int64_t> relogio{0};

bool valida(Operacao op) { return static_cast<int>(op) >= 0 && static_cast<int>(op) < quantas; }

}  // namespace

namespace interno {

HRESULT passar(Operacao op) noexcept {
    if (!valida(op)) return S_OK;
    int i = static_cast<int>(op);
    contagens[i].fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> g(travaDasFalhas);
    Falha& f = falhas[i];
    if (!f.ativa) return S_OK;
    // Armed with k = 3, the count goes 3, 2, 1, 0: two calls pass and the third fails. Without
    // `sempre` the failure is then disarmed and the fourth call passes.
    if (--f.faltam > 0) return S_OK;
    if (f.sempre) {
        f.faltam = 1;  // and so every later call fails too
    } else {
        f.ativa = false;
    }
    return f.codigo;
}

void zerarPincelCriados() noexcept {
    pinceis.store(0);
    acrilicos.store(0);
}
void contarPincelCriado() noexcept { pinceis.fetch_add(1); }
void contarAcrilicoCriado() noexcept { acrilicos.fetch_add(1); }

}  // namespace interno

void falhar(Operacao op, HRESULT codigo, int k, bool sempre) {
    if (!valida(op)) return;
    std::lock_guard<std::mutex> g(travaDasFalhas);
    Falha& f = falhas[static_cast<int>(op)];
    // Replaces whatever was armed for this operation, including a countdown under way; a k below 1
    // means the next call.
    f.ativa = true;
    f.codigo = codigo;
    f.faltam = k < 1 ? 1 : k;
    f.sempre = sempre;
}

void limparFalhas() {
    std::lock_guard<std::mutex> g(travaDasFalhas);
    for (Falha& f : falhas) f = Falha{};
}

long chamadas(Operacao op) { return valida(op) ? contagens[static_cast<int>(op)].load() : 0; }

void zerarContadores() {
    for (auto& c : contagens) c.store(0);
}

long pincelCriados() { return pinceis.load(); }
long acrilicosCriados() { return acrilicos.load(); }

std::int64_t relogioNs() noexcept { return relogio.load(std::memory_order_acquire); }
void avancarRelogio(std::int64_t ns) noexcept { relogio.fetch_add(ns, std::memory_order_acq_rel); }
void definirRelogioNs(std::int64_t ns) noexcept { relogio.store(ns, std::memory_order_release); }

}  // namespace standin
