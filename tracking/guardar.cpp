#include "tracking/guardar.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <exception>
#include <type_traits>
#include <map>
#include <optional>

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

// Entries a registration looks at for a dead element, taking turns over the list: a list of up
// to this many is looked at whole every time; a longer one is gone through in turns, so that
// registering costs the same however long the list has grown.
constexpr std::size_t examinadasPorVez = 8;

// A registry and its index, both under travaDasListas: the index finds an element's record by
// the element's identity, so that the duplicate test asks the host about one record only.
// A tree, not a hash table: it never rehashes, so no registration moves the whole index under
// the lock; its nodes are made before the lock and let go after it.
template <class Registro>
struct Indice {
    using Mapa = std::map<IUnknown*, Registro*>;
    using No = typename Mapa::node_type;
    Mapa porElemento;
    // Where the next look for dead entries starts (none: at the list's start).
    std::optional<typename Registros<Registro>::iterator> vez;

    static No novoNo(IUnknown* chave, Registro* registro) {
        Mapa um;
        um.emplace(chave, registro);
        return um.extract(um.begin());
    }
};
// Never destroyed, like the lists.
Indice<Raiz>& indiceDasRaizes = *new Indice<Raiz>;
Indice<Peca>& indiceDasPecas = *new Indice<Peca>;

// What a registration brings into the lock and takes out of it, so that nothing is allocated
// or freed under it: the new record's node in the list and in the index, made before; the
// dead records, the nodes they leave and the live elements resolved (no host object is
// released under the lock), let go after.
template <class I, class Registro>
struct Bagagem {
    Bagagem(const std::shared_ptr<Registro>& registro)
        : novo{registro}, noDoIndice(Indice<Registro>::novoNo(registro->chave, registro.get())) {
        mortos.reserve(examinadasPorVez);
    }

    Registros<Registro> novo;  // one node, unless appended
    typename Indice<Registro>::No noDoIndice;
    std::vector<std::shared_ptr<Registro>> mortos;
    Registros<Registro> soltos;
    std::array<typename Indice<Registro>::No, examinadasPorVez> nosSoltos;
    std::array<Com<I>, examinadasPorVez + 1> resolvidos;
    // The records whose resolution keeps failing, for the log once the lock is dropped.
    std::array<std::pair<std::shared_ptr<Registro>, HRESULT>, examinadasPorVez> duram;
    std::size_t quantasDuram = 0;

    void relatarFalhas(const std::wstring Registro::*nome) {
        for (std::size_t i = 0; i < quantasDuram; ++i)
            registrar(mensagens::resolucaoFalha, (*duram[i].first).*nome, static_cast<std::uint32_t>(duram[i].second));
    }
};

// Under travaDasListas: looks at the next entries for dead elements, takes the dead ones out
// into the bag (the others keep their order), then appends the bag's new record unless its
// element is there already (or may be: its resolution failed). true: appended. Every step is a constant amount of work whatever
// the list's length. Only a resolution that succeeded and came back empty means gone: one that
// failed keeps the record (its element may well live, painted), and when it keeps failing it
// goes into `duram`.
template <class I, class Registro>
bool registrarNaLista(Registros<Registro>& lista, Indice<Registro>& r, Bagagem<I, Registro>& b) {
    // A contiguous run of the list taken cyclically: the k entries looked at are k different ones.
    const std::size_t k = std::min(lista.size(), examinadasPorVez);
    auto it = r.vez.value_or(lista.begin());
    std::size_t d = 0;
    for (std::size_t i = 0; i < k; ++i) {
        if (it == lista.end()) it = lista.begin();
        Registro& e = **it;
        host::Resolucao<I> resolucao = host::resolverOuFalhar<I>(e.elemento.get());
        if (resolucao.elemento) {
            b.resolvidos[i] = std::move(resolucao.elemento);
            e.falhas.seguidas = 0;
            ++it;
        } else if (FAILED(resolucao.falha)) {
            if (++e.falhas.seguidas >= falhasQueDuram && !e.falhas.contadas) {
                e.falhas.contadas = true;
                b.duram[b.quantasDuram++] = {*it, resolucao.falha};
            }
            ++it;
        } else {
            auto no = r.porElemento.find(e.chave);
            if (no != r.porElemento.end() && no->second == &e) b.nosSoltos[d++] = r.porElemento.extract(no);
            b.mortos.push_back(std::move(*it));  // within the room reserved
            auto proxima = std::next(it);
            b.soltos.splice(b.soltos.end(), lista, it);
            it = proxima;
        }
    }
    r.vez = it;

    const std::shared_ptr<Registro>& novo = b.novo.front();
    auto no = r.porElemento.find(novo->chave);
    if (no != r.porElemento.end()) {
        // The same identity may be a dead element's whose memory the host has used again. A
        // resolution that fails says nothing: the element is most likely the one registered,
        // and a second record of it would take the first one's brush for the host's.
        host::Resolucao<I> igual = host::resolverOuFalhar<I>(no->second->elemento.get());
        if (FAILED(igual.falha)) return false;
        b.resolvidos[examinadasPorVez] = std::move(igual.elemento);
        if (b.resolvidos[examinadasPorVez] && identidade(b.resolvidos[examinadasPorVez].get()) == novo->chave) return false;
        no->second = novo.get();
    } else {
        r.porElemento.insert(std::move(b.noDoIndice));
    }
    // Neither can fail: both only relink nodes made before.
    lista.splice(lista.end(), b.novo);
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

    Bagagem<xaml::IFrameworkElement, Raiz> b(raiz);
    registro::Reserva linha(mensagens::temaFixo, raiz->tipo.size() + (nome ? std::wcslen(nome) : 0));
    InstantaneoDoTema instantaneo;
    bool nova = false;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        nova = registrarNaLista(raizes, indiceDasRaizes, b);
        if (nova) {
            // Its place among the log's lines is taken here; the file is written after the lock.
            reservarRegistro(linha, mensagens::temaFixo, tipo, nome ? nome : L"", static_cast<int>(raiz->temaOriginal), raizes.size());
            instantaneo = temaAtualSobTrava();
        }
    }
    for (auto& e : b.resolvidos) e = nullptr;
    entregarAosDonos(b.mortos);
    if (nova) registro::escreverLinhasReservadas();
    b.relatarFalhas(&Raiz::tipo);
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
    Bagagem<xaml::IShape, Peca> b(peca);
    registro::Reserva linha(mensagens::acheiNaBarra, peca->nome.size());
    bool nova = false;
    std::exception_ptr falhaDaLinha;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        nova = registrarNaLista(pecas, indiceDasPecas, b);
        if (nova) {
            try {
                reservarRegistro(linha, mensagens::acheiNaBarra, nome ? nome : L"", pecas.size());
            } catch (...) {
                falhaDaLinha = std::current_exception();  // the piece is registered all the same
            }
        }
    }
    for (auto& e : b.resolvidos) e = nullptr;
    if (nova) estaThread.acrescentar(peca);
    const bool pintadaSeFoi = std::any_of(b.mortos.begin(), b.mortos.end(), [](const auto& p) { return p->pintada(); });
    entregarAosDonos(b.mortos);
    if (falhaDaLinha) std::rethrow_exception(falhaDaLinha);
    if (nova) registro::escreverLinhasReservadas();
    b.relatarFalhas(&Peca::nome);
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
    Registros<Raiz> r;
    Registros<Peca> p;
    Indice<Raiz>::Mapa ir;
    Indice<Peca>::Mapa ip;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        r.swap(raizes);
        p.swap(pecas);
        ir.swap(indiceDasRaizes.porElemento);
        ip.swap(indiceDasPecas.porElemento);
        indiceDasRaizes.vez.reset();
        indiceDasPecas.vez.reset();
    }
    esquecerPecasDasThreads();
}
