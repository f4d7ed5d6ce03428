#include "painting/quadros.h"

#include <cmath>
#include <map>

#include "host/delegados.h"
#include "host/host.h"
#include "host/relogio.h"
#include "common/trava.h"
#include "painting/pintura.h"
#include "painting/tema.h"

namespace {

// A thread's subscription, and the buffer its frames gather their pieces in: once it has
// grown to the thread's pieces, a frame allocates nothing. Empty between frames. Thread ids
// are reused once a thread ends, so an entry also keeps the identity of the queue of the
// thread that made it: an entry under this thread's id with another queue is a dead
// thread's, and is replaced.
struct Assinatura {
    INT64 token = 0;
    Com<IUnknown> fila;
    std::vector<std::shared_ptr<Peca>> pecas;
};
// Never destroyed: UI threads may be stopped anywhere inside an operation on it when the
// process ends.
std::map<std::uint32_t, Assinatura>& quadrosPorThread = *new std::map<std::uint32_t, Assinatura>;
Trava travaDosQuadros;

Com<IUnknown> filaComoIUnknown(xaml::IDispatcherQueue* fila) {
    Com<IUnknown> u;
    if (fila) fila->QueryInterface(__uuidof(IUnknown), u.putVoid());
    return u;
}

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
    Com<IUnknown> fila = filaComoIUnknown(host::filaDestaThread().get());
    Assinatura morta;  // a dead thread's entry, let go once the lock is dropped
    std::lock_guard<Trava> trava(travaDosQuadros);
    auto it = quadrosPorThread.find(id);
    if (it != quadrosPorThread.end() && it->second.fila.get() == fila.get()) return;
    auto manipulador = host::manipuladorDeQuadro([] { animarQuadro(); });
    INT64 token = host::assinarQuadros(manipulador.get());
    try {
        if (it != quadrosPorThread.end()) {
            // Its subscription ended with its thread; its token means nothing here.
            morta = std::move(it->second);
            it->second = Assinatura{token, std::move(fila), {}};
        } else {
            quadrosPorThread.emplace(id, Assinatura{token, std::move(fila), {}});
        }
    } catch (...) {
        host::cancelarQuadros(token);
        throw;
    }
}

void pararQuadros() noexcept {
    std::uint32_t id = host::idDestaThread();
    try {
        // The queue tells this thread's entry from a dead thread's of the same id. When it
        // cannot be asked for, the entry under this id is taken as this thread's: it is running
        // a frame of it, so the subscription is alive and must end here.
        Com<IUnknown> fila;
        bool filaConhecida = true;
        try {
            fila = filaComoIUnknown(host::filaDestaThread().get());
        } catch (...) {
            filaConhecida = false;
        }
        Assinatura soltar;  // let go once the lock is dropped
        std::lock_guard<Trava> trava(travaDosQuadros);
        auto it = quadrosPorThread.find(id);
        if (it == quadrosPorThread.end() || (filaConhecida && it->second.fila.get() != fila.get())) return;
        host::cancelarQuadros(it->second.token);
        soltar = std::move(it->second);
        quadrosPorThread.erase(it);
    } catch (...) {
        // the lock failed; the next frame tries again
    }
}

void pecasDestaFila(std::vector<std::shared_ptr<Peca>>& minhas) {
    minhas.clear();
    Com<xaml::IDispatcherQueue> fila = host::filaDestaThread();
    IUnknown* esta = identidade(fila.get());
    std::lock_guard<Trava> trava(travaDasListas);
    for (const auto& peca : pecas)
        if (peca->identidadeDaFila() == esta) minhas.push_back(peca);
}

namespace {

// The thread's buffer, lent to one frame (empty when the thread has no subscription).
std::vector<std::shared_ptr<Peca>> emprestarPecas(std::uint32_t id) {
    std::lock_guard<Trava> trava(travaDosQuadros);
    auto it = quadrosPorThread.find(id);
    if (it == quadrosPorThread.end()) return {};
    return std::move(it->second.pecas);
}

// Given back empty, with its capacity, while the subscription lasts.
void devolverPecas(std::uint32_t id, std::vector<std::shared_ptr<Peca>>& pecas) noexcept {
    try {
        std::lock_guard<Trava> trava(travaDosQuadros);
        auto it = quadrosPorThread.find(id);
        if (it != quadrosPorThread.end() && it->second.pecas.capacity() < pecas.capacity()) it->second.pecas.swap(pecas);
    } catch (...) {
        // the next frame grows a buffer again
    }
}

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
    bool retornoTerminou = false;
    std::vector<std::shared_ptr<Peca>> minhas;
    try {
        std::int64_t agora = host::agoraNs();
        std::uint32_t id = host::idDestaThread();
        minhas = emprestarPecas(id);
        pecasDestaFila(minhas);
        TemaDoQuadro tema;
        bool aindaAnimando = false;
        for (const auto& peca : minhas) {
            if (!peca->animando || !peca->pincelProprio) continue;
            double decorrido = static_cast<double>(agora - peca->inicio) / 1e6;
            xaml::Color cor = interpolar(peca->corDe, peca->corPara, suavizar(decorrido / duracaoMs));
            definirCorDoProprio(peca->pincelProprio, cor);
            tema.cor(cor);
            if (decorrido < duracaoMs) {
                aindaAnimando = true;
                continue;
            }
            peca->animando = false;
            if (peca->restaurando) {
                Com<xaml::IShape> forma = host::resolver<xaml::IShape>(peca->elemento.get());
                devolverPreenchimento(*peca, forma.get());
                peca->restaurando = false;
                retornoTerminou = true;
            }
        }
        // Once per frame, however many returns ended in it: it walks every piece.
        if (retornoTerminou) {
            retornoTerminou = false;
            restaurarTema();
        }
        minhas.clear();  // the references go here, outside any lock
        if (aindaAnimando) {
            devolverPecas(id, minhas);
        } else {
            pararQuadros();
        }
    } catch (...) {
        minhas.clear();
        // Returns finished before the error still lift the override when they were the last.
        if (retornoTerminou) {
            try {
                restaurarTema();
            } catch (...) {
            }
        }
        pararQuadros();
    }
}
