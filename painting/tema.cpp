#include "painting/tema.h"

#include <array>
#include <cmath>
#include <vector>

#include "host/delegados.h"
#include "host/host.h"

using xaml::ElementTheme;

namespace {

// Guarded by travaDasListas. The generation grows with every change of the override.
TemaOpcional temaAtual;
std::uint64_t geracaoDoTemaAtual = 0;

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

// On the root's own thread.
void aplicarNaRaiz(Raiz& raiz, TemaOpcional tema, std::uint64_t geracao) {
    Com<xaml::IFrameworkElement> elemento = host::resolver<xaml::IFrameworkElement>(raiz.elemento.get());
    if (!elemento) return;
    if (geracao < raiz.geracaoDoTema) return;  // a newer override has already been applied here
    raiz.geracaoDoTema = geracao;
    if (tema == raiz.temaAplicado) return;
    try {
        host::definirTemaPedido(elemento.get(), tema ? *tema : raiz.temaOriginal);
        raiz.temaAplicado = tema;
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
    {
        std::lock_guard<std::mutex> trava(travaDasListas);
        if (tema == temaAtual) return;
        temaAtual = tema;
        geracao = ++geracaoDoTemaAtual;
        copia = raizes;
    }
    for (const auto& raiz : copia) temaNaRaiz(raiz, tema, geracao);
}

void restaurarTema() {
    {
        std::lock_guard<std::mutex> trava(travaDasListas);
        for (const auto& peca : pecas)
            if (peca->pintada()) return;
    }
    aplicarTema(std::nullopt);
}

void temaNaRaiz(const std::shared_ptr<Raiz>& raiz, TemaOpcional tema, std::uint64_t geracao) {
    Com<xaml::IDispatcherQueue> aqui = host::filaDestaThread();
    if (mesmoObjeto(aqui, raiz->fila)) {
        aplicarNaRaiz(*raiz, tema, geracao);
    } else if (raiz->fila) {
        auto manipulador = host::manipuladorDeFila([raiz, tema, geracao] { aplicarNaRaiz(*raiz, tema, geracao); });
        host::enfileirar(raiz->fila.get(), manipulador.get());
    }
}

InstantaneoDoTema temaAtualSobTrava() noexcept { return {temaAtual, geracaoDoTemaAtual}; }
