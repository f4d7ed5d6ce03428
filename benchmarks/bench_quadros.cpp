// The frame pump on one UI thread: frames mid-ease on the real clock with a solid host fill,
// beside the host calls of the same frame, for 1, 8, 64 and 512 pieces, painted solid or
// acrylic (an acrylic frame makes three host calls per piece where a solid one makes one); the
// frame in which every return ends beside a colouring frame of as many pieces, warm and cold, on
// the real clock as under Wine; allocations per frame; registration of 4,096 pieces and how long
// it holds the registry lock; a spread with nothing to post.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <memory>
#include <vector>

#include "tests/apoio/alocacoes.h"
#include "channel/pedidos.h"
#include "host/host.h"
#include "host/relogio.h"
#include "painting/espalhar.h"
#include "painting/pintura.h"
#include "painting/quadros.h"
#include "painting/tema.h"
#include "standin/standin.h"
#include "tracking/guardar.h"
#include "tracking/registros.h"

namespace {

using relogio = std::chrono::steady_clock;
constexpr xaml::Color azul{255, 0x00, 0x78, 0xD7}, vinho{255, 0x8B, 0x00, 0x00}, fundo{255, 0x20, 0x20, 0x20};

// n rectangles with a solid fill and one frame root, registered on their own UI thread.
struct Cena {
    explicit Cena(int n) {
        standin::reiniciar();
        esquecerRegistros();
        aplicarTema(std::nullopt);
        ui = standin::ThreadDeUi::criar();
        ui->executar([&] {
            standin::Elemento f;
            f.tipo = L"Taskbar.TaskbarFrame";
            frame = standin::criarElemento(f, ui.get());
            guardarRaiz(host::consultar<xaml::IFrameworkElement>(frame.get()).get(), f.tipo.c_str(), L"");
            for (int i = 0; i < n; ++i) {
                standin::Elemento e;
                e.tipo = L"Windows.UI.Xaml.Shapes.Rectangle";
                e.nome = i % 2 ? L"BackgroundStroke" : L"BackgroundFill";
                e.forma = true;
                Com<IInspectable> r = standin::criarElemento(e, ui.get());
                standin::definirPreenchimento(r.get(), standin::pincelSolido(fundo).get());
                guardarPeca(host::consultar<xaml::IShape>(r.get()).get(), e.nome.c_str());
                elementos.push_back(r);
            }
        });
        std::lock_guard<Trava> trava(travaDasListas);
        minhas.assign(pecas.begin(), pecas.end());
    }
    ~Cena() {
        ui->executar([&] { pararQuadros(); });
        esquecerRegistros();
        minhas.clear();
        aplicarTema(std::nullopt);
        host::definirRelogio(nullptr);
    }
    // On the UI thread.
    void pintar(AparenciaOpcional cor, bool imediato) {
        for (auto& p : minhas) pintarPeca(p, cor, imediato);
    }
    // What the host must do in any frame of these pieces: one colour set on every piece's
    // brush (the colour it shows, so that the animation goes on from there).
    void guardarCores() {
        cores.clear();
        for (auto& p : minhas) cores.push_back(corDoProprio(p->pincelProprio));
    }
    void pisoDoAnfitriao() {
        for (std::size_t i = 0; i < minhas.size(); ++i) definirCorDoProprio(minhas[i]->pincelProprio, cores[i]);
    }

    std::unique_ptr<standin::ThreadDeUi> ui;
    Com<IInspectable> frame;
    std::vector<Com<IInspectable>> elementos;
    std::vector<std::shared_ptr<Peca>> minhas;
    std::vector<xaml::Color> cores;
};

double nsDesde(relogio::time_point t0) {
    return std::chrono::duration<double, std::nano>(relogio::now() - t0).count();
}

// Frames of a colour change under way, on the real clock: each animation is restarted
// (towards the other colour) before 700 of its 800 ms have run, so every frame is mid-ease.
void QuadroEmAnimacao(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto tipo = state.range(1) ? Aparencia::acrilica : Aparencia::solida;
    const Aparencia azul(tipo, ::azul), vinho(tipo, ::vinho);
    Cena cena(n);
    host::definirRelogio(nullptr);
    constexpr int lote = 64;
    double nsQuadros = 0, nsPiso = 0;
    long quadros = 0, alocacoes = 0, alocacoesPiso = 0, assinaturasPerdidas = 0;
    cena.ui->executar([&] {
        bool paraAzul = true;
        cena.pintar(azul, false);
        auto inicio = relogio::now();
        animarQuadro();  // the first frame sizes the thread's buffer
        for (auto _ : state) {
            if (relogio::now() - inicio > std::chrono::milliseconds(700)) {
                paraAzul = !paraAzul;
                cena.pintar(paraAzul ? azul : vinho, false);
                inicio = relogio::now();
            }
            long antes = apoio::alocacoesAteAgora();
            auto t0 = relogio::now();
            for (int i = 0; i < lote; ++i) animarQuadro();
            nsQuadros += nsDesde(t0);
            alocacoes += apoio::alocacoesAteAgora() - antes;
            cena.guardarCores();
            antes = apoio::alocacoesAteAgora();
            t0 = relogio::now();
            for (int i = 0; i < lote; ++i) cena.pisoDoAnfitriao();
            nsPiso += nsDesde(t0);
            alocacoesPiso += apoio::alocacoesAteAgora() - antes;
            quadros += lote;
            if (cena.ui->assinaturas() != 1) ++assinaturasPerdidas;
        }
    });
    double quadro = nsQuadros / quadros, piso = nsPiso / quadros;
    state.counters["pecas"] = n;
    state.counters["acrilico"] = tipo == Aparencia::acrilica;
    state.counters["ns_quadro"] = quadro;
    state.counters["ns_piso"] = piso;
    state.counters["ns_componente"] = quadro - piso;
    state.counters["ns_comp_por_peca"] = (quadro - piso) / n;
    state.counters["razao"] = quadro / piso;
    // The stand-in's own allocations in the host calls, counted the same way in the floor, are
    // taken off: what is left is the component's.
    state.counters["aloc_componente"] = double(alocacoes - alocacoesPiso) / double(quadros);
    state.counters["aloc_piso"] = double(alocacoesPiso) / double(quadros);
    if (assinaturasPerdidas) state.SkipWithError("the subscription ended during the animation");
}
BENCHMARK(QuadroEmAnimacao)
    ->ArgsProduct({{1, 8, 64, 512}, {0, 1}})
    ->ArgNames({"pecas", "acrilico"})
    ->Unit(benchmark::kMicrosecond);

// The frame in which every return of the thread ends, beside a colouring frame of as many
// pieces, on the real clock and by the method of the Windows benchmark: warm, the frame measured
// is one of frames run back to back through the animation; cold, it is the one frame after the
// animation ran without frames (400 ms into a colouring, 850 ms after a return began).
void QuadroDoFimDaVolta(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Cena cena(n);
    host::definirRelogio(nullptr);
    std::vector<double> fimQuente, corQuente, fimFrio, corFrio;
    long alocacoes = 0, fins = 0;
    bool devolveu = true;
    auto umQuadro = [&] {
        auto t0 = relogio::now();
        animarQuadro();
        return nsDesde(t0);
    };
    cena.ui->executar([&] {
        for (auto _ : state) {
            // warm: frames back to back; the colouring frame at 400 ms, the return's last frame
            cena.pintar(azul, true);
            cena.pintar(vinho, false);
            auto inicio = relogio::now();
            double ultimo = 0;
            bool medido = false;
            while (cena.ui->assinaturas() != 0) {
                ultimo = umQuadro();
                if (!medido && relogio::now() - inicio >= std::chrono::milliseconds(400)) {
                    corQuente.push_back(ultimo);
                    medido = true;
                }
            }
            cena.pintar(std::nullopt, false);
            while (cena.ui->assinaturas() != 0) {
                long antes = apoio::alocacoesAteAgora();
                ultimo = umQuadro();
                if (cena.ui->assinaturas() == 0) alocacoes += apoio::alocacoesAteAgora() - antes, ++fins;
            }
            fimQuente.push_back(ultimo);
            for (auto& p : cena.minhas) devolveu = devolveu && !p->pintada();
            // cold
            cena.pintar(azul, true);
            cena.pintar(vinho, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            corFrio.push_back(umQuadro());
            std::this_thread::sleep_for(std::chrono::milliseconds(450));
            while (cena.ui->assinaturas() != 0) animarQuadro();
            cena.pintar(std::nullopt, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(850));
            fimFrio.push_back(umQuadro());
            devolveu = devolveu && cena.ui->assinaturas() == 0;
            for (auto& p : cena.minhas) devolveu = devolveu && !p->pintada();
        }
    });
    auto mediana = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    state.counters["pecas"] = n;
    state.counters["ns_fim_quente"] = mediana(fimQuente);
    state.counters["ns_colorindo_quente"] = mediana(corQuente);
    state.counters["razao_quente"] = mediana(fimQuente) / mediana(corQuente);
    state.counters["ns_fim_frio"] = mediana(fimFrio);
    state.counters["ns_colorindo_frio"] = mediana(corFrio);
    state.counters["razao_frio"] = mediana(fimFrio) / mediana(corFrio);
    state.counters["ns_fim_quente_por_peca"] = mediana(fimQuente) / n;
    state.counters["ns_fim_frio_por_peca"] = mediana(fimFrio) / n;
    state.counters["aloc_fim"] = fins ? double(alocacoes) / double(fins) : -1;
    if (!devolveu) state.SkipWithError("a return did not end");
    if (standin::temaDe(cena.frame.get()) != xaml::ElementTheme::Default) state.SkipWithError("the override stayed");
}
BENCHMARK(QuadroDoFimDaVolta)->Arg(1)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(3);

// Registering 4,096 pieces on one UI thread, one after another, in 5 rounds with the registries
// emptied between them (the log has no folder: its line costs only the failed lookup), each call
// timed: a call's time bounds from above how long it holds the registry lock. With `mortas`, each
// round first registers 4,096 pieces whose elements then die, so that the timed registrations
// prune them (the dead leaving the list from the middle).
// Meanwhile a rival thread takes the lock in a loop, spinning: its wait, counted against the
// registration under way when it began, is how long that registration held the lock.
// The machine's own interruptions (a guest here: another's turn takes up to a few hundred
// microseconds, several times in 40 ms) land on random calls, the work's cost on the same call
// in every round: the worst registration in its best round is the longest the work holds the
// lock (us_trava_pior_trabalho; us_chamada_pior_trabalho likewise for the whole call, the work
// outside the lock included). Beside them the worst as measured, and their floor: the longest
// gap an empty loop on the same thread sees in as long a time. The floor of the total is the
// host calls one registration must make (the weak reference, the thread's queue, the element's
// identity).
void RegistroDePecas(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool comMortas = state.range(1) != 0;
    double msTotal = 0, msPiso = 0, esperaMax = 0, piorMedido = 0, piorDaMaquina = 0;
    std::vector<double> esperas;
    std::vector<double> melhorPorChamada(static_cast<std::size_t>(n), 1e300), melhorNaTrava(static_cast<std::size_t>(n), 1e300);
    auto criar = [&](Cena& cena, std::vector<Com<IInspectable>>& rs) {
        for (int i = 0; i < n; ++i) {
            standin::Elemento e;
            e.tipo = L"Windows.UI.Xaml.Shapes.Rectangle";
            e.nome = L"BackgroundFill";
            e.forma = true;
            rs.push_back(standin::criarElemento(e, cena.ui.get()));
        }
    };
    for (auto _ : state) {
        state.PauseTiming();
        Cena cena(0);
        std::vector<Com<IInspectable>> rs;
        std::vector<double> tempos(static_cast<std::size_t>(n));
        cena.ui->executar([&] {
            if (comMortas) {
                std::vector<Com<IInspectable>> mortas;
                criar(cena, mortas);
                for (auto& r : mortas) guardarPeca(host::consultar<xaml::IShape>(r.get()).get(), L"BackgroundFill");
            }
            criar(cena, rs);
        });
        std::atomic<bool> fim{false};
        std::atomic<int> emCurso{-1};
        std::vector<double> minhas, naTrava(static_cast<std::size_t>(n), 0);
        std::thread rival([&] {
            minhas.reserve(1 << 20);
            while (!fim.load()) {
                // Spinning, not sleeping in the lock: the wait is the holder's, not the wake-up's.
                const int i = emCurso.load();
                auto t0 = relogio::now();
                while (!travaDasListas.try_lock()) {
                }
                double w = nsDesde(t0);
                travaDasListas.unlock();
                if (i < 0) continue;
                naTrava[std::size_t(i)] = std::max(naTrava[std::size_t(i)], w);
                if (minhas.size() < minhas.capacity()) minhas.push_back(w);
            }
        });
        state.ResumeTiming();
        cena.ui->executar([&] {
            auto t0 = relogio::now();
            for (int i = 0; i < n; ++i) {
                Com<xaml::IShape> forma = host::consultar<xaml::IShape>(rs[std::size_t(i)].get());
                emCurso = i;
                auto c0 = relogio::now();
                guardarPeca(forma.get(), L"BackgroundFill");
                tempos[std::size_t(i)] = nsDesde(c0);
            }
            const double ns = nsDesde(t0);
            msTotal += ns / 1e6;
            emCurso = -1;
            t0 = relogio::now();
            for (auto& r : rs) {
                Com<xaml::IShape> f = host::consultar<xaml::IShape>(r.get());
                benchmark::DoNotOptimize(host::referenciaFraca(f.get()));
                benchmark::DoNotOptimize(host::filaDestaThread());
                benchmark::DoNotOptimize(identidade(f.get()));
            }
            msPiso += nsDesde(t0) / 1e6;
            // The machine alone, on the same thread, for as long as the registrations took.
            const auto ate = relogio::now() + std::chrono::nanoseconds(static_cast<long long>(ns));
            for (auto antes = relogio::now();;) {
                const auto agora = relogio::now();
                piorDaMaquina = std::max(piorDaMaquina, std::chrono::duration<double, std::nano>(agora - antes).count());
                if (agora >= ate) break;
                antes = agora;
            }
        });
        fim = true;
        rival.join();
        state.PauseTiming();
        for (double w : minhas) esperaMax = std::max(esperaMax, w);
        esperas.insert(esperas.end(), minhas.begin(), minhas.end());
        for (std::size_t i = 0; i < tempos.size(); ++i) {
            piorMedido = std::max(piorMedido, tempos[i]);
            melhorPorChamada[i] = std::min(melhorPorChamada[i], tempos[i]);
            melhorNaTrava[i] = std::min(melhorNaTrava[i], naTrava[i]);
        }
        bool certo = false;
        cena.ui->executar([&] {
            std::lock_guard<Trava> trava(travaDasListas);
            certo = pecas.size() == std::size_t(n) && pecas.front()->chave == identidade(rs.front().get());
        });
        if (!certo) state.SkipWithError("not every piece was registered, or the dead ones stayed");
        cena.ui->executar([&] { rs.clear(); });
        state.ResumeTiming();
    }
    std::sort(esperas.begin(), esperas.end());
    const double it = double(state.iterations());
    state.counters["pecas"] = n;
    state.counters["ms_registrar_todas"] = msTotal / it;
    state.counters["ms_piso"] = msPiso / it;
    state.counters["razao"] = msTotal / msPiso;
    state.counters["us_trava_pior_trabalho"] = *std::max_element(melhorNaTrava.begin(), melhorNaTrava.end()) / 1e3;
    state.counters["us_chamada_pior_trabalho"] = *std::max_element(melhorPorChamada.begin(), melhorPorChamada.end()) / 1e3;
    state.counters["us_chamada_pior_medida"] = piorMedido / 1e3;
    state.counters["us_pior_da_maquina"] = piorDaMaquina / 1e3;
    state.counters["us_espera_max"] = esperaMax / 1e3;
    state.counters["us_espera_p999"] = esperas.empty() ? 0 : esperas[std::size_t(double(esperas.size() - 1) * 0.999)] / 1e3;
}
BENCHMARK(RegistroDePecas)->ArgsProduct({{4096}, {0, 1}})->ArgNames({"pecas", "mortas"})->Unit(benchmark::kMillisecond)->Iterations(5);

// A spread while every piece has a handler on its way (the UI thread is busy): nothing to post.
// The floor is the table read every spread makes.
void EspalharSemNadaAPostar(benchmark::State& state) {
    Cena cena(static_cast<int>(state.range(0)));
    abrirPedido(1);
    definirPedido(1, azul, true);
    std::mutex m;
    std::condition_variable cv;
    bool solta = false, presa = false;
    std::thread ocupa([&] {
        cena.ui->executar([&] {
            std::unique_lock<std::mutex> l(m);
            presa = true;
            cv.notify_all();
            cv.wait(l, [&] { return solta; });
        });
    });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return presa; });
    }
    espalhar();  // one handler per piece, waiting behind the busy thread
    long alocacoes = 0, chamadas = 0;
    double nsPiso = 0, ns = 0;
    for (auto _ : state) {
        long antes = apoio::alocacoesAteAgora();
        auto t0 = relogio::now();
        for (int i = 0; i < 64; ++i) espalhar();
        ns += nsDesde(t0);
        alocacoes += apoio::alocacoesAteAgora() - antes;
        t0 = relogio::now();
        for (int i = 0; i < 64; ++i) benchmark::DoNotOptimize(corEfetiva());
        nsPiso += nsDesde(t0);
        chamadas += 64;
    }
    {
        std::lock_guard<std::mutex> l(m);
        solta = true;
    }
    cv.notify_all();
    ocupa.join();
    cena.ui->esperarFila();
    fecharPedido(1);
    state.counters["pecas"] = double(state.range(0));
    state.counters["ns_espalhar"] = ns / double(chamadas);
    state.counters["ns_piso"] = nsPiso / double(chamadas);
    state.counters["razao"] = ns / nsPiso;
    state.counters["aloc_por_chamada"] = double(alocacoes) / double(chamadas);
}
BENCHMARK(EspalharSemNadaAPostar)->Arg(8)->Arg(64);

void TemaPelaCorSemMudanca(benchmark::State& state) {
    standin::reiniciar();
    aplicarTema(xaml::ElementTheme::Dark);
    xaml::Color cor{255, 0, 120, 215};
    for (auto _ : state) {
        benchmark::DoNotOptimize(cor);
        temaPelaCor(cor);
    }
    aplicarTema(std::nullopt);
}
BENCHMARK(TemaPelaCorSemMudanca);

}  // namespace

BENCHMARK_MAIN();
