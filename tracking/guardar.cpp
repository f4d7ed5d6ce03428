#include "tracking/guardar.h"

#include <algorithm>
#include <array>
#include <exception>
#include <type_traits>
#include <unordered_map>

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

void relatarFalhas(const std::vector<FalhaQueDura>& duram) {
    for (const FalhaQueDura& f : duram)
        registrar(mensagens::resolucaoFalha, f.nome, static_cast<std::uint32_t>(f.codigo));
}

// Entries a registration looks at for a dead element, taking turns over the list: a list of up
// to this many is looked at whole every time; a longer one is gone through in turns, so that
// registering costs the same however long the list has grown.
constexpr std::size_t examinadasPorVez = 8;

// A registry and its index, both under travaDasListas: the index finds an element's record by
// the element's identity, so that the duplicate test asks the host about one record only.
template <class Registro>
struct Indice {
    std::unordered_map<IUnknown*, Registro*> porElemento;
    std::size_t vez = 0;  // where the next look for dead entries starts
};
// Never destroyed, like the lists.
Indice<Raiz>& indiceDasRaizes = *new Indice<Raiz>;
Indice<Peca>& indiceDasPecas = *new Indice<Peca>;

// What a registration resolves under the lock, let go after it: no host object is released
// under the lock.
template <class I>
using Resolvidos = std::array<Com<I>, examinadasPorVez + 1>;

// Under travaDasListas: looks at the next entries for dead elements, moves the dead ones into
// `mortos` (the others keep their order), then appends `novo` unless its element is there
// already. true: appended. `mortos` has room for examinadasPorVez + 1. Only a resolution that
// succeeded and came back empty means gone: one that failed keeps the record (its element may
// well live, painted), and when it keeps failing it goes into `duram`.
template <class I, class Registro>
bool registrarNaLista(std::vector<std::shared_ptr<Registro>>& lista, Indice<Registro>& r,
                      const std::shared_ptr<Registro>& novo, std::vector<std::shared_ptr<Registro>>& mortos,
                      Resolvidos<I>& resolvidos, std::vector<FalhaQueDura>& duram, const std::wstring Registro::*nome) {
    const std::size_t n = lista.size();
    const std::size_t k = std::min(n, examinadasPorVez);
    if (r.vez >= n) r.vez = 0;
    std::array<std::size_t, examinadasPorVez> mortas{};
    std::size_t m = 0;
    for (std::size_t i = 0; i < k; ++i) {
        const std::size_t j = (r.vez + i) % n;
        Registro& e = *lista[j];
        host::Resolucao<I> resolucao = host::resolverOuFalhar<I>(e.elemento.get());
        if (resolucao.elemento) {
            resolvidos[i] = std::move(resolucao.elemento);
            e.falhas.seguidas = 0;
        } else if (FAILED(resolucao.falha)) {
            if (++e.falhas.seguidas >= falhasQueDuram && !e.falhas.contadas) {
                e.falhas.contadas = true;
                try {
                    duram.push_back({e.*nome, resolucao.falha});
                } catch (...) {
                    // the line is lost, not the record
                }
            }
        } else {
            mortas[m++] = j;
        }
    }
    std::size_t proxima = r.vez + k;
    if (m) {
        std::sort(mortas.begin(), mortas.begin() + m);
        std::size_t escrita = mortas[0], d = 0;
        for (std::size_t j = mortas[0]; j < n; ++j) {
            if (d < m && mortas[d] == j) {
                auto& morto = lista[j];
                auto it = r.porElemento.find(morto->chave);
                if (it != r.porElemento.end() && it->second == morto.get()) r.porElemento.erase(it);
                mortos.push_back(std::move(morto));
                ++d;
            } else {
                if (escrita != j) lista[escrita] = std::move(lista[j]);
                ++escrita;
            }
        }
        lista.resize(escrita);
        // The next look starts after the entries looked at, counted in the shorter list.
        const std::size_t fim = proxima > n ? proxima - n : proxima;
        proxima = fim - static_cast<std::size_t>(std::count_if(mortas.begin(), mortas.begin() + m,
                                                               [fim](std::size_t j) { return j < fim; }));
    }
    r.vez = proxima >= lista.size() ? 0 : proxima;

    auto it = r.porElemento.find(novo->chave);
    Registro* antes = nullptr;
    if (it != r.porElemento.end()) {
        // The same identity may be a dead element's whose memory the host has used again.
        resolvidos[examinadasPorVez] = host::resolver<I>(it->second->elemento.get());
        if (resolvidos[examinadasPorVez] && identidade(resolvidos[examinadasPorVez].get()) == novo->chave) return false;
        antes = it->second;
    }
    // The index first, then the list; a failed append puts the index back as it was.
    auto [pos, inserido] = r.porElemento.insert_or_assign(novo->chave, novo.get());
    try {
        lista.push_back(novo);
    } catch (...) {
        if (inserido)
            r.porElemento.erase(pos);
        else
            pos->second = antes;
        throw;
    }
    return true;
}

// Records dropped from a registry hold the host's objects of their own UI thread (brushes,
// the queue): their last reference goes on that thread when it can, and a piece leaves its
// thread's list there.
template <class Registro>
void entregarAosDonos(std::vector<std::shared_ptr<Registro>>& mortos) noexcept {
    if (mortos.empty()) return;
    constexpr bool peca = std::is_same_v<Registro, Peca>;
    Com<xaml::IDispatcherQueue> aqui;
    PecasDaThread* daqui = nullptr;
    try {
        if constexpr (peca)
            daqui = &pecasDestaThread();
        else
            aqui = host::filaDestaThread();
    } catch (...) {
    }
    for (auto& r : mortos) {
        if constexpr (peca) {
            if (r->daThread == daqui) {
                daqui->tirar(r.get());
                continue;
            }
        } else {
            if (mesmoObjeto(r->fila, aqui)) continue;
        }
        if (!r->fila) continue;
        try {
            Com<xaml::IDispatcherQueue> fila = r->fila;
            auto manipulador = host::manipuladorDeFila([r = std::move(r)]() mutable {
                if constexpr (peca) {
                    if (r->daThread) r->daThread->tirar(r.get());
                }
                r.reset();
            });
            host::enfileirar(fila.get(), manipulador.get());
        } catch (...) {
            // then here, like the ones of this thread (a piece stays in its thread's list,
            // which is not ours to touch)
        }
    }
    mortos.clear();
}

}  // namespace

void guardarRaiz(xaml::IFrameworkElement* elemento, const wchar_t* tipo, const wchar_t* nome) {
    auto raiz = std::make_shared<Raiz>();
    raiz->elemento = host::referenciaFraca(elemento);
    raiz->chave = identidade(elemento);
    raiz->fila = host::filaDestaThread();
    raiz->temaOriginal = host::temaPedido(elemento);
    raiz->tipo = tipo ? tipo : L"";
    raiz->tipo = tipo ? tipo : L"";

    std::vector<std::shared_ptr<Raiz>> mortas;
    mortas.reserve(examinadasPorVez + 1);
    Resolvidos<xaml::IFrameworkElement> resolvidos;
    std::vector<FalhaQueDura> duram;
    InstantaneoDoTema instantaneo;
    bool nova = false;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        nova = registrarNaLista<xaml::IFrameworkElement>(raizes, indiceDasRaizes, raiz, mortas, resolvidos, duram, &Raiz::tipo);
        if (nova) {
            // Its place among the log's lines is taken here; the file is written after the lock.
            reservarRegistro(mensagens::temaFixo, tipo, nome ? nome : L"", static_cast<int>(raiz->temaOriginal), raizes.size());
            instantaneo = temaAtualSobTrava();
        }
    }
    for (auto& e : resolvidos) e = nullptr;
    entregarAosDonos(mortas);
    if (nova) registro::escreverLinhasReservadas();
    relatarFalhas(duram);
    if (!nova) return;
    // Catch-up: a root found while an override is in force receives it now.
    if (instantaneo.tema) temaNaRaiz(raiz, instantaneo.tema, instantaneo.geracao);
}

void guardarPeca(xaml::IShape* forma, const wchar_t* nome) {
    auto peca = std::make_shared<Peca>();
    peca->elemento = host::referenciaFraca(forma);
    peca->chave = identidade(forma);
    peca->fila = host::filaDestaThread();
    if (!peca->fila) {
        registrar(mensagens::pecaSemFila, nome ? nome : L"");
        return;
    }
    peca->nome = nome ? nome : L"";
    PecasDaThread& estaThread = pecasDestaThread();
    peca->daThread = &estaThread;
    estaThread.reservarUmaMais();
    std::vector<std::shared_ptr<Peca>> mortas;
    mortas.reserve(examinadasPorVez + 1);
    Resolvidos<xaml::IShape> resolvidos;
    std::vector<FalhaQueDura> duram;
    bool nova = false;
    std::exception_ptr falhaDaLinha;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        nova = registrarNaLista<xaml::IShape>(pecas, indiceDasPecas, peca, mortas, resolvidos, duram, &Peca::nome);
        if (nova) {
            try {
                reservarRegistro(mensagens::acheiNaBarra, nome ? nome : L"", pecas.size());
            } catch (...) {
                falhaDaLinha = std::current_exception();  // the piece is registered all the same
            }
        }
    }
    for (auto& e : resolvidos) e = nullptr;
    if (nova) estaThread.acrescentar(peca);
    const bool pintadaSeFoi = std::any_of(mortas.begin(), mortas.end(), [](const auto& p) { return p->pintada(); });
    entregarAosDonos(mortas);
    if (falhaDaLinha) std::rethrow_exception(falhaDaLinha);
    if (nova) registro::escreverLinhasReservadas();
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

void esquecerRegistros() noexcept {
    std::vector<std::shared_ptr<Raiz>> r;
    std::vector<std::shared_ptr<Peca>> p;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        r.swap(raizes);
        p.swap(pecas);
        indiceDasRaizes.porElemento.clear();
        indiceDasPecas.porElemento.clear();
        indiceDasRaizes.vez = indiceDasPecas.vez = 0;
    }
    esquecerPecasDasThreads();
}
