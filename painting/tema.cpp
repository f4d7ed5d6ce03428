#include "painting/tema.h"

#include <array>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "host/delegados.h"
#include "host/host.h"
#include "log/mensagens.h"
#include "painting/disputa.h"
#include "painting/ouvir.h"
#include "painting/vez.h"

using xaml::ElementTheme;

namespace {

// Guarded by travaDasListas. The generation grows with every change of the override.
TemaOpcional temaAtual;
std::uint64_t geracaoDoTemaAtual = 0;
// temaAtual as one number (-1: none), written with it under the lock and read without: a call
// that finds the override already in force returns with no lock (every frame makes one).
std::atomic<int> temaAtualVisto{-1};
int comoNumero(TemaOpcional t) noexcept { return t ? static_cast<int>(*t) : -1; }

// The relative-luminance rule of one channel. Kept out of line so that the table below
// holds what the run-time power gives, not a value the compiler folded otherwise.
[[gnu::noinline]] double linearPelaRegra(BYTE canal) noexcept {
    double c = canal / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Filled once, when the library is loaded: a frame then needs no power at all.
const std::array<double, 256> tabelaLinear = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = linearPelaRegra(static_cast<BYTE>(i));
    return t;
}();

// Roots that the host has won and that a later command should try again. Only ever a hint:
// a root dropped from the registry while it counts costs one copy of the list per command.
std::atomic<int> raizesCedidas{0};
std::uint64_t comandoDoReenvio = 0;  // guarded by travaDasListas

// The host has won the root: its theme stays and is the element's own again, until a command
// after this one.
void cederRaiz(Raiz& raiz, xaml::IFrameworkElement* elemento) {
    pararDeOuvir(raiz, &Raiz::ouvinteDoTema, elemento, host::propriedadeDoTema);
    raiz.temaAplicado = std::nullopt;
    raiz.temaLocal = true;
    raiz.disputa.cedida = true;
    raiz.comandoDaCedencia = comandoAtual();
    raizesCedidas.fetch_add(1, std::memory_order_relaxed);
    contarCedencia(raiz.disputa, mensagens::anfitriaoInsisteNoTema, raiz.tipo);
}

// What the element shows now is the host's: the theme to give back.
void tomarDoAnfitriao(Raiz& raiz, xaml::IFrameworkElement* elemento, ElementTheme agora) {
    raiz.temaLocal = host::temValorLocal(elemento, host::propriedadeDoTema());
    raiz.temaOriginal = agora;
}

// Sets the override. A host that puts its own theme back inside our set is seen in what the
// element shows afterwards, and each time counts against the budget. false: the host won and
// the root has yielded.
bool instalarTema(Raiz& raiz, xaml::IFrameworkElement* elemento, ElementTheme tema) {
    for (;;) {
        {
            NossoValor nosso(raiz.disputa);
            host::definirTemaPedido(elemento, tema);
        }
        ElementTheme agora = host::temaPedido(elemento);
        if (agora == tema) return true;
        tomarDoAnfitriao(raiz, elemento, agora);
        if (!toleraMaisUma(raiz.disputa)) {
            cederRaiz(raiz, elemento);
            return false;
        }
    }
}

// The host set a root's theme while our override is in force. Known by the set, not by its
// value: every set outside ours is the host's, and its value is the one to give back, even when
// it equals the override. The override goes back at once, while the budget lasts.
void temaMudou(const std::shared_ptr<Raiz>& raiz) {
    if (raiz->disputa.definindo || !raiz->temaAplicado) return;
    Com<xaml::IFrameworkElement> elemento = host::resolver<xaml::IFrameworkElement>(raiz->elemento.get());
    if (!elemento) return;
    ElementTheme agora = host::temaPedido(elemento.get());
    tomarDoAnfitriao(*raiz, elemento.get(), agora);
    // The host's local value is the override's: it shows ours, nothing to put back.
    if (agora == *raiz->temaAplicado && raiz->temaLocal) return;
    if (!toleraMaisUma(raiz->disputa)) {
        cederRaiz(*raiz, elemento.get());
        return;
    }
    instalarTema(*raiz, elemento.get(), *raiz->temaAplicado);
}

// On the root's own thread.
void aplicarNaRaiz(const std::shared_ptr<Raiz>& raiz, TemaOpcional tema, std::uint64_t geracao) {
    Com<xaml::IFrameworkElement> elemento = host::resolver<xaml::IFrameworkElement>(raiz->elemento.get());
    if (!elemento) return;
    if (geracao < raiz->geracaoDoTema) return;  // a newer override has already been applied here
    raiz->geracaoDoTema = geracao;
    const std::uint64_t comando = comandoAtual();
    if (raiz->disputa.cedida) {
        if (!tema || raiz->comandoDaCedencia == comando) return;  // the host keeps its theme until the next command
        raiz->disputa.cedida = false;
        raizesCedidas.fetch_sub(1, std::memory_order_relaxed);
    }
    if (raiz->comandoDaDisputa != comando) {
        raiz->comandoDaDisputa = comando;
        novaDisputa(raiz->disputa);
    }
    if (tema == raiz->temaAplicado) return;
    try {
        if (tema) {
            if (!raiz->temaAplicado) {
                // Taking over: the host's theme now, and whether it was a local value.
                raiz->temaLocal = host::temValorLocal(elemento.get(), host::propriedadeDoTema());
                raiz->temaOriginal = host::temaPedido(elemento.get());
            }
            const TemaOpcional antes = std::exchange(raiz->temaAplicado, tema);
            try {
                // What is shown decides: a host that kept its theme has the root.
                if (!instalarTema(*raiz, elemento.get(), *tema)) return;
            } catch (...) {
                raiz->temaAplicado = antes;
                throw;
            }
            ouvir(raiz, &Raiz::ouvinteDoTema, elemento.get(), host::propriedadeDoTema, temaMudou);
        } else {
            pararDeOuvir(*raiz, &Raiz::ouvinteDoTema, elemento.get(), host::propriedadeDoTema);
            const TemaOpcional antes = std::exchange(raiz->temaAplicado, std::nullopt);
            try {
                if (raiz->temaLocal) {
                    host::definirTemaPedido(elemento.get(), raiz->temaOriginal);
                } else {
                    host::limparValor(elemento.get(), host::propriedadeDoTema());
                }
            } catch (...) {
                raiz->temaAplicado = antes;
                throw;
            }
            raiz->temaLocal = true;
        }
    } catch (...) {
        // the element keeps its theme; a later, different override tries again
    }
}

}  // namespace

double linear(BYTE canal) noexcept { return tabelaLinear[canal]; }

TemaOpcional temaParaCor(xaml::Color cor) {
    if (cor.A < 128) return std::nullopt;
    double y = ((0.7152 * linear(cor.G) + 0.2126 * linear(cor.R)) + 0.0722 * linear(cor.B)) + 0.05;
    double contraBranco = 1.05 / y;
    double contraEscuro = y / 0.061;
    return contraBranco >= contraEscuro ? ElementTheme::Dark : ElementTheme::Light;
}

void temaPelaCor(xaml::Color cor) {
    if (TemaOpcional tema = temaParaCor(cor)) aplicarTema(tema);
}

void aplicarTema(TemaOpcional tema) {
    std::vector<std::shared_ptr<Raiz>> copia;
    std::uint64_t geracao;
    // Unchanged and no root the host won: nothing to do, and no lock for it.
    if (temaAtualVisto.load() == comoNumero(tema) && (!tema || raizesCedidas.load(std::memory_order_relaxed) == 0)) return;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        if (tema == temaAtual) {
            // Unchanged; but roots the host won get it again once per later command.
            if (!tema || raizesCedidas.load(std::memory_order_relaxed) == 0 || comandoDoReenvio == comandoAtual()) return;
            comandoDoReenvio = comandoAtual();
            geracao = geracaoDoTemaAtual;
        } else {
            temaAtual = tema;
            temaAtualVisto.store(comoNumero(tema));
            geracao = ++geracaoDoTemaAtual;
        }
        copia.assign(raizes.begin(), raizes.end());
    }
    for (const auto& raiz : copia) temaNaRaiz(raiz, tema, geracao);
}

void restaurarTema() {
    {
        Com<xaml::IShape> viva;  // released after the lock
        std::lock_guard<Trava> trava(travaDasListas);
        for (const auto& peca : pecas) {
            // A painted piece whose element has gone shows nothing: it holds no override up. One
            // that fails to resolve may well live, and does. The dead stay in the registry until
            // a registration prunes them: each is asked about once.
            if (!peca->pintada() || peca->morta()) continue;
            host::Resolucao<xaml::IShape> r = host::resolverOuFalhar<xaml::IShape>(peca->elemento.get());
            viva = std::move(r.elemento);
            if (viva || FAILED(r.falha)) return;
            peca->marcarMorta();
        }
    }
    aplicarTema(std::nullopt);
}

void temaNaRaiz(const std::shared_ptr<Raiz>& raiz, TemaOpcional tema, std::uint64_t geracao) {
    Com<xaml::IDispatcherQueue> aqui = host::filaDestaThread();
    if (mesmoObjeto(aqui, raiz->fila)) {
        aplicarNaRaiz(raiz, tema, geracao);
    } else if (raiz->fila && Vez<Raiz>::reservar(*raiz, &Raiz::temaPendente)) {
        // The handler applies the override in force when it runs: this one or a newer.
        auto manipulador = host::manipuladorDeFila([vez = Vez<Raiz>(raiz, &Raiz::temaPendente)]() mutable {
            std::shared_ptr<Raiz> r = vez.tomar();
            if (!r) return;
            InstantaneoDoTema agora;
            {
                std::lock_guard<Trava> trava(travaDasListas);
                agora = temaAtualSobTrava();
            }
            aplicarNaRaiz(r, agora.tema, agora.geracao);
        });
        host::enfileirar(raiz->fila.get(), manipulador.get());
    }
}

InstantaneoDoTema temaAtualSobTrava() noexcept { return {temaAtual, geracaoDoTemaAtual}; }
