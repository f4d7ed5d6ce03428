#include "tracking/guardar.h"

#include <algorithm>

#include "channel/pedidos.h"
#include "host/delegados.h"
#include "host/host.h"
#include "log/mensagens.h"
#include "log/registro.h"
#include "painting/pintura.h"
#include "painting/tema.h"
#include "tracking/registros.h"

namespace {

// A record whose element could not be resolved this many prunings in a row is named in the log.
constexpr int falhasQueDuram = 3;

// What the log says of a resolution that keeps failing, written once the lock is dropped.
struct FalhaQueDura {
    std::wstring nome;
    HRESULT codigo;
};

// Under travaDasListas: moves the entries whose element is gone into `mortos`, keeping the
// order of the others, and keeps the live elements resolved on the way in `vivos`. The caller
// lets go of both after the lock (the dead records through entregarAosDonos). Only a
// resolution that succeeded and came back empty means gone: one that failed keeps the record
// (its element may well live, painted), and when it keeps failing it goes into `duram`.
template <class I, class Registro>
void removerMortos(std::vector<std::shared_ptr<Registro>>& lista, std::vector<std::shared_ptr<Registro>>& mortos,
                   std::vector<Com<I>>& vivos, std::vector<FalhaQueDura>& duram, const std::wstring Registro::*nome) {
    // Room first, so that nothing below can throw with the list half moved.
    vivos.reserve(lista.size());
    mortos.reserve(lista.size());
    auto fim = lista.begin();
    for (auto& r : lista) {
        host::Resolucao<I> e = host::resolverOuFalhar<I>(r->elemento.get());
        if (e.elemento || FAILED(e.falha)) {
            if (e.elemento) {
                vivos.push_back(std::move(e.elemento));
                r->falhas.seguidas = 0;
            } else if (++r->falhas.seguidas >= falhasQueDuram && !r->falhas.contadas) {
                r->falhas.contadas = true;
                try {
                    duram.push_back({(*r).*nome, e.falha});
                } catch (...) {
                    // the line is lost, not the record
                }
            }
            if (&*fim != &r) *fim = std::move(r);
            ++fim;
        } else {
            mortos.push_back(std::move(r));
        }
    }
    lista.erase(fim, lista.end());
}

void relatarFalhas(const std::vector<FalhaQueDura>& duram) {
    for (const FalhaQueDura& f : duram)
        registrar(mensagens::resolucaoFalha, f.nome, static_cast<std::uint32_t>(f.codigo));
}

template <class I>
bool jaRegistrado(const std::vector<Com<I>>& vivos, IUnknown* elemento) {
    return std::any_of(vivos.begin(), vivos.end(), [elemento](const Com<I>& v) { return mesmoObjeto(v.get(), elemento); });
}

// Records dropped from a registry hold the host's objects of their own UI thread (brushes,
// the queue): their last reference goes on that thread when it can.
template <class Registro>
void entregarAosDonos(std::vector<std::shared_ptr<Registro>>& mortos) noexcept {
    Com<xaml::IDispatcherQueue> aqui;
    try {
        aqui = host::filaDestaThread();
    } catch (...) {
    }
    for (auto& r : mortos) {
        if (!r->fila || mesmoObjeto(r->fila, aqui)) continue;
        try {
            Com<xaml::IDispatcherQueue> fila = r->fila;
            auto manipulador = host::manipuladorDeFila([r = std::move(r)]() mutable { r.reset(); });
            host::enfileirar(fila.get(), manipulador.get());
        } catch (...) {
            // then here, like the ones of this thread
        }
    }
    mortos.clear();
}

}  // namespace

void guardarRaiz(xaml::IFrameworkElement* elemento, const wchar_t* tipo, const wchar_t* nome) {
    auto raiz = std::make_shared<Raiz>();
    raiz->elemento = host::referenciaFraca(elemento);
    raiz->fila = host::filaDestaThread();
    raiz->temaOriginal = host::temaPedido(elemento);
    raiz->tipo = tipo ? tipo : L"";

    std::vector<std::shared_ptr<Raiz>> mortas;
    std::vector<Com<xaml::IFrameworkElement>> vivos;
    std::vector<FalhaQueDura> duram;
    InstantaneoDoTema instantaneo;
    bool nova = false;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        removerMortos<xaml::IFrameworkElement>(raizes, mortas, vivos, duram, &Raiz::tipo);
        if (!jaRegistrado(vivos, elemento)) {
            raizes.push_back(raiz);
            registrar(mensagens::temaFixo, tipo, nome ? nome : L"", static_cast<int>(raiz->temaOriginal), raizes.size());
            instantaneo = temaAtualSobTrava();
            nova = true;
        }
    }
    entregarAosDonos(mortas);
    relatarFalhas(duram);
    // Catch-up: a root found while an override is in force receives it now.
    if (nova && instantaneo.tema) temaNaRaiz(raiz, instantaneo.tema, instantaneo.geracao);
}

void guardarPeca(xaml::IShape* forma, const wchar_t* nome) {
    auto peca = std::make_shared<Peca>();
    peca->elemento = host::referenciaFraca(forma);
    peca->definirFila(host::filaDestaThread());
    if (!peca->fila) {
        registrar(mensagens::pecaSemFila, nome ? nome : L"");
        return;
    }
    peca->nome = nome ? nome : L"";
    std::vector<std::shared_ptr<Peca>> mortas;
    std::vector<Com<xaml::IShape>> vivos;
    std::vector<FalhaQueDura> duram;
    bool nova = false;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        removerMortos<xaml::IShape>(pecas, mortas, vivos, duram, &Peca::nome);
        if (!jaRegistrado(vivos, forma)) {
            pecas.push_back(peca);
            registrar(mensagens::acheiNaBarra, nome ? nome : L"", pecas.size());
            nova = true;
        }
    }
    const bool pintadaSeFoi = std::any_of(mortas.begin(), mortas.end(), [](const auto& p) { return p->pintada(); });
    entregarAosDonos(mortas);
    relatarFalhas(duram);
    if (nova) {
        // Catch-up: a piece found while a colour is in force shows it at once.
        auto [cor, geracao] = corEfetivaComGeracao();
        peca->geracaoDaCor = geracao;
        if (cor) pintarPeca(peca, cor, true);
    }
    // A painted piece whose element has gone no longer holds the override up.
    if (pintadaSeFoi) restaurarTema();
}
