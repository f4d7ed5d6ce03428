#include "painting/quadros.h"

#include <cmath>
#include <map>
#include <mutex>

#include "host/delegados.h"
#include "host/host.h"
#include "host/relogio.h"
#include "painting/tema.h"

namespace {

std::map<std::uint32_t, INT64> quadrosPorThread;
std::mutex travaDosQuadros;

constexpr double duracaoMs = std::chrono::duration<double, std::milli>(duracaoDaAnimacao).count();

BYTE canal(BYTE de, BYTE para, double e) noexcept {
    int diferenca = static_cast<int>(para) - static_cast<int>(de);
    double v = std::round(diferenca * e + de);  // std::round: halves away from zero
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

void garantirQuadros() {
    std::uint32_t id = host::idDestaThread();
    std::lock_guard<std::mutex> trava(travaDosQuadros);
    if (quadrosPorThread.count(id)) return;
    auto manipulador = host::manipuladorDeQuadro([] { animarQuadro(); });
    INT64 token = host::assinarQuadros(manipulador.get());
    try {
        quadrosPorThread.emplace(id, token);
    } catch (...) {
        host::cancelarQuadros(token);
        throw;
    }
}

void pararQuadros() noexcept {
    std::uint32_t id = host::idDestaThread();
    try {
        std::lock_guard<std::mutex> trava(travaDosQuadros);
        auto it = quadrosPorThread.find(id);
        if (it == quadrosPorThread.end()) return;
        host::cancelarQuadros(it->second);
        quadrosPorThread.erase(it);
    } catch (...) {
        // only the lock can fail here; the subscription then stays until the next frame
    }
}

std::vector<std::shared_ptr<Peca>> pecasDestaFila() {
    Com<xaml::IDispatcherQueue> fila = host::filaDestaThread();
    std::vector<std::shared_ptr<Peca>> minhas;
    std::lock_guard<std::mutex> trava(travaDasListas);
    for (const auto& peca : pecas)
        if (mesmoObjeto(peca->fila, fila)) minhas.push_back(peca);
    return minhas;
}

void animarQuadro() noexcept {
    try {
        std::int64_t agora = host::agoraNs();
        std::vector<std::shared_ptr<Peca>> minhas = pecasDestaFila();
        bool aindaAnimando = false;
        for (const auto& peca : minhas) {
            if (!peca->animando || !peca->pincelProprio) continue;
            double decorrido = static_cast<double>(agora - peca->inicio) / 1e6;
            xaml::Color cor = interpolar(peca->corDe, peca->corPara, suavizar(decorrido / duracaoMs));
            host::definirCorDoPincel(peca->pincelProprio.get(), cor);
            temaPelaCor(cor);
            if (decorrido < duracaoMs) {
                aindaAnimando = true;
                continue;
            }
            peca->animando = false;
            if (peca->restaurando) {
                if (auto forma = host::resolver<xaml::IShape>(peca->elemento.get()))
                    host::definirPreenchimento(forma.get(), peca->pincelOriginal.get());
                peca->definirPincelProprio(nullptr);
                peca->pincelOriginal = nullptr;
                peca->restaurando = false;
                restaurarTema();
            }
        }
        minhas.clear();
        if (!aindaAnimando) pararQuadros();
    } catch (...) {
        pararQuadros();
    }
}
