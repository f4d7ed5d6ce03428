#include "tracking/registros.h"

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

void Peca::definirFila(Com<xaml::IDispatcherQueue> f) noexcept {
    fila = std::move(f);
    identidadeDaFila_ = identidade(fila.get());
}
