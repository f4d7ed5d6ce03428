#include "tracking/registros.h"

#include <algorithm>

#include "channel/pedidos.h"

Trava travaDasListas;
Registros<Raiz>& raizes = *new Registros<Raiz>;
Registros<Peca>& pecas = *new Registros<Peca>;

bool mesmoObjeto(IUnknown* a, IUnknown* b) noexcept {
    if (a == b) return true;
    if (!a || !b) return false;
    Com<IUnknown> ua;
    Com<IUnknown> ub;
    a->QueryInterface(__uuidof(IUnknown), ua.putVoid());
    b->QueryInterface(__uuidof(IUnknown), ub.putVoid());
    return ua && ua.get() == ub.get();
}

IUnknown* identidade(IUnknown* objeto) noexcept {
    if (!objeto) return nullptr;
    Com<IUnknown> u;
    objeto->QueryInterface(__uuidof(IUnknown), u.putVoid());
    return u.get();
}

namespace {
thread_local PecasDaThread* estaThread = nullptr;
}  // namespace

Trava travaDasThreads;
std::vector<PecasDaThread*>& todasAsThreads = *new std::vector<PecasDaThread*>;

PecasDaThread& pecasDestaThread() {
    if (estaThread) return *estaThread;
    auto nova = std::make_unique<PecasDaThread>();
    nova->geracaoVista = geracaoAgora();  // its pieces take the colour in force as they are found
    {
        std::lock_guard<Trava> trava(travaDasThreads);
        todasAsThreads.push_back(nova.get());
    }
    return *(estaThread = nova.release());
}

void PecasDaThread::tirar(Peca* peca) noexcept {
    // A piece is in the list of the thread it names from its registration on (both happen on
    // this thread) until it is marked.
    if (peca->daThread != this || peca->saiu || peca->posicao >= pecas.size() || pecas[peca->posicao].get() != peca) return;
    peca->saiu = true;
    if (percorrendo) {
        ++marcadas;
        return;
    }
    soltar(peca->posicao);
    limparSaidas();
}

void PecasDaThread::conhecerFila(const Com<xaml::IDispatcherQueue>& daPeca) noexcept {
    std::lock_guard<Trava> trava(travaDasThreads);
    fila = daPeca;
}

// Its slot emptied first: a record let go may release host objects whose calls come back here.
void PecasDaThread::soltar(std::size_t i) noexcept {
    std::shared_ptr<Peca> solta = std::move(pecas[i]);
    ++vazias;
    quantas.fetch_sub(1, std::memory_order_relaxed);
    solta.reset();
}

void PecasDaThread::limparSaidas() noexcept {
    if (percorrendo) return;
    // Walked meanwhile, so that a piece taken out during this loop is only marked.
    while (marcadas) {
        marcadas = 0;
        ++percorrendo;
        for (std::size_t i = 0; i < pecas.size(); ++i)
            if (pecas[i] && pecas[i]->saiu) soltar(i);
        --percorrendo;
    }
    if (2 * vazias < pecas.size()) return;
    std::size_t ficam = 0;
    for (std::size_t i = 0; i < pecas.size(); ++i) {
        if (!pecas[i]) continue;
        pecas[i]->posicao = ficam;
        if (ficam != i) pecas[ficam] = std::move(pecas[i]);
        ++ficam;
    }
    pecas.resize(ficam);  // only empty slots go
    vazias = 0;
}

void esquecerPecasDasThreads() noexcept {
    std::vector<std::vector<std::shared_ptr<Peca>>> soltas;  // released after the lock
    std::lock_guard<Trava> trava(travaDasThreads);
    try {
        soltas.reserve(todasAsThreads.size());
    } catch (...) {
    }
    for (PecasDaThread* t : todasAsThreads) {
        if (soltas.size() < soltas.capacity()) soltas.push_back(std::move(t->pecas));
        t->pecas.clear();
        t->assinada = false;
        t->token = 0;
        t->percorrendo = 0;
        t->marcadas = t->vazias = 0;
        t->quantas = 0;
    }
}
