#include "painting/tema.h"

#include <array>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "host/delegados.h"
#include "host/host.h"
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

// The host set a theme of its own on a root while our override is in force: that is the
// root's own theme now (the one to give back), and the override goes back at once. Our own
// sets come here too (and an enumeration may report a set that changed nothing): a value
// equal to the override is ours.
void temaMudou(const std::shared_ptr<Raiz>& raiz) {
    if (!raiz->temaAplicado) return;
    Com<xaml::IFrameworkElement> elemento = host::resolver<xaml::IFrameworkElement>(raiz->elemento.get());
    if (!elemento) return;
    ElementTheme agora = host::temaPedido(elemento.get());
    if (agora == *raiz->temaAplicado) return;
    raiz->temaOriginal = agora;
    raiz->temaLocal = host::temValorLocal(elemento.get(), host::propriedadeDoTema());
    host::definirTemaPedido(elemento.get(), *raiz->temaAplicado);
}

// On the root's own thread.
void aplicarNaRaiz(const std::shared_ptr<Raiz>& raiz, TemaOpcional tema, std::uint64_t geracao) {
    Com<xaml::IFrameworkElement> elemento = host::resolver<xaml::IFrameworkElement>(raiz->elemento.get());
    if (!elemento) return;
    if (geracao < raiz->geracaoDoTema) return;  // a newer override has already been applied here
    raiz->geracaoDoTema = geracao;
    if (tema == raiz->temaAplicado) return;
    try {
        if (tema) {
            if (!raiz->temaAplicado) {
                // Taking over: the host's theme now, and whether it was a local value.
                raiz->temaLocal = host::temValorLocal(elemento.get(), host::propriedadeDoTema());
                raiz->temaOriginal = host::temaPedido(elemento.get());
            }
            // Recorded before the set, so that the callback inside it knows the value as ours;
            // put back if the set fails.
            const TemaOpcional antes = std::exchange(raiz->temaAplicado, tema);
            try {
                host::definirTemaPedido(elemento.get(), *tema);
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
    if (temaAtualVisto.load() == comoNumero(tema)) return;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        if (tema == temaAtual) return;
        temaAtual = tema;
        temaAtualVisto.store(comoNumero(tema));
        geracao = ++geracaoDoTemaAtual;
        copia = raizes;
    }
    for (const auto& raiz : copia) temaNaRaiz(raiz, tema, geracao);
}

void restaurarTema() {
    {
        Com<xaml::IShape> viva;  // released after the lock
        std::lock_guard<Trava> trava(travaDasListas);
        for (const auto& peca : pecas) {
            // A painted piece whose element has gone shows nothing: it holds no override up.
            if (peca->pintada() && (viva = host::resolver<xaml::IShape>(peca->elemento.get()))) return;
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
