#include "tracking/registros.h"

#include <algorithm>

#include "channel/pedidos.h"

Trava travaDasListas;
std::vector<std::shared_ptr<Raiz>>& raizes = *new std::vector<std::shared_ptr<Raiz>>;
std::vector<std::shared_ptr<Peca>>& pecas = *new std::vector<std::shared_ptr<Peca>>;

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
Trava travaDasThreads;
std::vector<PecasDaThread*>& todasAsThreads = *new std::vector<PecasDaThread*>;
}  // namespace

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
    auto it = std::find_if(pecas.begin(), pecas.end(), [peca](const auto& p) { return p.get() == peca; });
    if (it == pecas.end()) return;
    if (percorrendo) {
        peca->saiu = true;
        comSaidas = true;
        return;
    }
    std::shared_ptr<Peca> solta = std::move(*it);
    pecas.erase(it);
}

void PecasDaThread::limparSaidas() noexcept {
    if (!comSaidas || percorrendo) return;
    comSaidas = false;
    pecas.erase(std::remove_if(pecas.begin(), pecas.end(), [](const auto& p) { return p->saiu; }), pecas.end());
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
        t->comSaidas = false;
    }
}
