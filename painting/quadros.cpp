#include "painting/quadros.h"

#include <cmath>
#include <optional>

#include "host/delegados.h"
#include "host/host.h"
#include "host/relogio.h"
#include "common/trava.h"
#include "channel/pedidos.h"
#include "painting/espalhar.h"
#include "painting/pintura.h"
#include "painting/tema.h"

namespace {

constexpr double duracaoMs = std::chrono::duration<double, std::milli>(duracaoDaAnimacao).count();

// To the nearest integer, halves away from zero, as std::round, without the library call (a
// frame rounds four channels per piece): the fraction is exact for these magnitudes.
inline double arredondar(double v) noexcept {
    const double a = v < 0 ? -v : v;
    if (!(a < 1e15)) return v;  // no fraction left (NaN passes through as well)
    const double inteiro = static_cast<double>(static_cast<long long>(a));
    const double r = a - inteiro >= 0.5 ? inteiro + 1 : inteiro;
    return v < 0 ? -r : r;
}

inline BYTE canal(BYTE de, BYTE para, double e) noexcept {
    if (de == para) return de;  // (to - from) * e + from is from itself
    int diferenca = static_cast<int>(para) - static_cast<int>(de);
    double v = arredondar(diferenca * e + de);
    return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

double suavizar(double x) noexcept {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // The curve's control points (x1, y1) and (x2, y2); the ends are (0, 0) and (1, 1).
    constexpr double x1 = 0.25, y1 = 0.1, x2 = 0.25, y2 = 1.0;
    auto X = [](double t) { return 3 * (1 - t) * (1 - t) * t * x1 + 3 * (1 - t) * t * t * x2 + t * t * t; };
    auto dX = [](double t) { return 3 * (1 - t) * (1 - t) * x1 + 6 * (1 - t) * t * (x2 - x1) + 3 * t * t * (1 - x2); };
    auto Y = [](double t) { return 3 * (1 - t) * (1 - t) * t * y1 + 3 * (1 - t) * t * t * y2 + t * t * t; };
    double t = x;
    for (int i = 0; i < 8; ++i) {
        double f = X(t) - x;
        if (std::fabs(f) < 0.00001) break;
        double d = dX(t);
        if (d == 0) break;
        t -= f / d;
    }
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return Y(t);
}

xaml::Color interpolar(xaml::Color de, xaml::Color para, double e) noexcept {
    return {canal(de.A, para.A, e), canal(de.R, para.R, e), canal(de.G, para.G, e), canal(de.B, para.B, e)};
}

// The calling thread's own record: the frame needs no lock and no question to the host to
// know its subscription and its pieces.
void garantirQuadros() {
    PecasDaThread& t = pecasDestaThread();
    if (t.assinada) return;
    PecasDaThread* daThread = &t;
    auto manipulador = host::manipuladorDeQuadro([daThread] { animarQuadro(*daThread); });
    t.token = host::assinarQuadros(manipulador.get());
    t.assinada = true;
}

std::int64_t inicioDeAnimacao() {
    PecasDaThread& t = pecasDestaThread();
    const std::int64_t agora = host::agoraNs();
    constexpr std::int64_t juntas = 1'000'000;  // 1 ms, a small part of one frame
    if (t.ultimoInicio > agora || agora - juntas >= t.ultimoInicio) t.ultimoInicio = agora;
    return t.ultimoInicio;
}

void pararQuadros() noexcept {
    try {
        pararQuadros(pecasDestaThread());
    } catch (...) {
        // no record could be made: this thread has no subscription of ours
    }
}

void pararQuadros(PecasDaThread& t) noexcept {
    if (!t.assinada) return;
    t.assinada = false;
    host::cancelarQuadros(t.token);
    t.token = 0;
    // Changes are posted again from here on; one made before this could be seen was posted to
    // nobody, and is taken now.
    t.quadrosCorrendo.store(false);
    if (geracaoAgora() == t.geracaoVista) return;
    try {
        pintarComACorDeAgora(t);
    } catch (...) {
    }
}

namespace {

// The theme of a frame: worked out once per distinct colour shown, and handed to
// aplicarTema only when it differs from the one this frame handed over last.
class TemaDoQuadro {
public:
    void cor(xaml::Color cor) {
        TemaOpcional tema = temaDe(cor);
        if (!tema || (entregou_ && *tema == ultimo_)) return;
        aplicarTema(tema);
        ultimo_ = *tema;
        entregou_ = true;
    }

private:
    TemaOpcional temaDe(xaml::Color cor) {
        for (int i = 0; i < n_; ++i)
            if (vistas_[i].cor == cor) return vistas_[i].tema;
        TemaOpcional tema = temaParaCor(cor);
        vistas_[proxima_] = {cor, tema};
        proxima_ = (proxima_ + 1) % capacidade;
        if (n_ < capacidade) ++n_;
        return tema;
    }

    static constexpr int capacidade = 8;
    struct Vista {
        xaml::Color cor;
        TemaOpcional tema;
    };
    Vista vistas_[capacidade]{};
    int n_ = 0, proxima_ = 0;
    xaml::ElementTheme ultimo_ = xaml::ElementTheme::Default;
    bool entregou_ = false;
};

}  // namespace

void animarQuadro() noexcept {
    try {
        animarQuadro(pecasDestaThread());
    } catch (...) {
    }
}

void animarQuadro(PecasDaThread& t) noexcept {
    bool retornoTerminou = false;
    try {
        // While frames run they take the table's changes themselves (nothing is posted to this
        // thread meanwhile): one made since the last look is taken before the pieces move.
        if (!t.quadrosCorrendo.load(std::memory_order_relaxed)) t.quadrosCorrendo.store(true);
        if (geracaoAgora() != t.geracaoVista) pintarComACorDeAgora(t);
        std::int64_t agora = host::agoraNs();
        TemaDoQuadro tema;
        bool aindaAnimando = false;
        // By index, and taken out only after the walk: a host call inside may register a piece
        // of this thread (appended, and left for the next frame) or take one out (marked).
        // First every colour of the frame (nothing but arithmetic, so the pieces' curves are
        // worked out side by side), then the host is told them in registry order.
        struct Percurso {
            PecasDaThread& t;
            explicit Percurso(PecasDaThread& daThread) noexcept : t(daThread) { ++t.percorrendo; }
            ~Percurso() {
                --t.percorrendo;
                t.limparSaidas();
            }
        };
        std::optional<Percurso> percurso(std::in_place, t);
        const std::size_t n = t.pecas.size();
        t.cores.resize(n);
        // Pieces whose animations began together (see inicioDeAnimacao) share their point on
        // the curve, and, moving between the same colours, their colour.
        std::size_t anterior = n;
        double e = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!t.pecas[i] || !t.pecas[i]->animando) continue;
            const Peca& peca = *t.pecas[i];
            if (anterior < n) {
                const Peca& a = *t.pecas[anterior];
                if (peca.inicio == a.inicio) {
                    t.cores[i] = peca.corDe == a.corDe && peca.corPara == a.corPara ? t.cores[anterior]
                                                                                    : interpolar(peca.corDe, peca.corPara, e);
                    anterior = i;
                    continue;
                }
            }
            e = suavizar(static_cast<double>(agora - peca.inicio) / 1e6 / duracaoMs);
            t.cores[i] = interpolar(peca.corDe, peca.corPara, e);
            anterior = i;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!t.pecas[i]) continue;
            Peca& peca = *t.pecas[i];
            if (!peca.animando || !peca.pincelProprio || peca.saiu) continue;
            const xaml::Color cor = t.cores[i];
            definirCorDoProprio(peca.pincelProprio, cor);
            tema.cor(cor);
            if (static_cast<double>(agora - peca.inicio) / 1e6 < duracaoMs) {
                aindaAnimando = true;
                continue;
            }
            peca.animando = false;
            if (peca.restaurando) {
                Com<xaml::IShape> forma = host::resolver<xaml::IShape>(peca.elemento.get());
                devolverPreenchimento(peca, forma.get());
                peca.restaurando = false;
                retornoTerminou = true;
            }
        }
        percurso.reset();
        // Once per frame, however many returns ended in it: it walks every piece.
        if (retornoTerminou) {
            retornoTerminou = false;
            restaurarTema();
        }
        if (!aindaAnimando) pararQuadros(t);
    } catch (...) {
        // Returns finished before the error still lift the override when they were the last.
        if (retornoTerminou) {
            try {
                restaurarTema();
            } catch (...) {
            }
        }
        pararQuadros(t);
    }
}
