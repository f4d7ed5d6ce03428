// The frame pump on one UI thread: frames mid-ease on the real clock with a solid host fill,
// beside the host calls of the same frame, for 1, 8, 64 and 512 pieces, painted solid or
// acrylic (an acrylic frame makes three host calls per piece where a solid one makes one); the frame in which
// every return ends beside a colouring frame of as many pieces; allocations per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "benchmarks/alocacoes.h"
#include "host/host.h"
#include "host/relogio.h"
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
        {
            std::lock_guard<Trava> trava(travaDasListas);
            raizes.clear();
            pecas.clear();
        }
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
        minhas = pecas;
    }
    ~Cena() {
        ui->executar([&] { pararQuadros(); });
        {
            std::lock_guard<Trava> trava(travaDasListas);
            raizes.clear();
            pecas.clear();
        }
        minhas.clear();
        aplicarTema(std::nullopt);
        host::definirRelogio(nullptr);
    }
    // On the UI thread.
    void pintar(AparenciaOpcional cor, bool imediato) {
        for (auto& p : minhas) pintarPeca(p, cor, imediato);
    }
    // What the host must do in any frame of these pieces: this thread's queue and its
    // identity, and one colour set on every piece's brush (the colour it shows, so that
    // the animation goes on from there).
    void guardarCores() {
        cores.clear();
        for (auto& p : minhas) cores.push_back(corDoProprio(p->pincelProprio));
    }
    void pisoDoAnfitriao() {
        Com<xaml::IDispatcherQueue> fila = host::filaDestaThread();
        benchmark::DoNotOptimize(identidade(fila.get()));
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
    long quadros = 0, alocacoes = 0, assinaturasPerdidas = 0;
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
            long antes = bancada::alocacoesAteAgora();
            auto t0 = relogio::now();
            for (int i = 0; i < lote; ++i) animarQuadro();
            nsQuadros += nsDesde(t0);
            alocacoes += bancada::alocacoesAteAgora() - antes;
            cena.guardarCores();
            t0 = relogio::now();
            for (int i = 0; i < lote; ++i) cena.pisoDoAnfitriao();
            nsPiso += nsDesde(t0);
            quadros += lote;
            if (cena.ui->assinaturas() != 1) ++assinaturasPerdidas;
        }
    });
    double quadro = nsQuadros / quadros, piso = nsPiso / quadros;
    state.counters["pecas"] = n;
    state.counters["acrilico"] = tipo == Aparencia::acrilica;
    state.counters["ns_quadro"] = quadro;
    state.counters["ns_anfitriao"] = piso;
    state.counters["ns_componente"] = quadro - piso;
    state.counters["ns_comp_por_peca"] = (quadro - piso) / n;
    if (n == 8) {
        state.counters["meta_ns"] = 500;
        state.counters["razao_meta"] = (quadro - piso) / 500;
    }
    state.counters["alocacoes_por_quadro"] = double(alocacoes) / double(quadros);
    if (assinaturasPerdidas) state.SkipWithError("the subscription ended during the animation");
}
BENCHMARK(QuadroEmAnimacao)
    ->ArgsProduct({{1, 8, 64, 512}, {0, 1}})
    ->ArgNames({"pecas", "acrilico"})
    ->Unit(benchmark::kMicrosecond);

// The frame in which every return of the thread ends (each gives its fill back and the
// override is lifted), beside a colouring frame of as many pieces, both on the test clock.
void QuadroDoFimDaVolta(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Cena cena(n);
    standin::definirRelogioNs(1'000'000'000);
    host::definirRelogio(&standin::relogioNs);
    double nsFim = 0, nsColorindo = 0;
    long rodadas = 0, alocacoes = 0;
    bool devolveu = true;
    cena.ui->executar([&] {
        for (auto _ : state) {
            state.PauseTiming();
            cena.pintar(azul, true);
            cena.pintar(vinho, false);
            standin::avancarRelogio(400'000'000);
            state.ResumeTiming();
            auto t0 = relogio::now();
            animarQuadro();
            nsColorindo += nsDesde(t0);
            state.PauseTiming();
            cena.pintar(std::nullopt, false);
            standin::avancarRelogio(800'000'000);
            state.ResumeTiming();
            long antes = bancada::alocacoesAteAgora();
            t0 = relogio::now();
            animarQuadro();
            nsFim += nsDesde(t0);
            alocacoes += bancada::alocacoesAteAgora() - antes;
            for (auto& p : cena.minhas) devolveu = devolveu && !p->pintada();
            ++rodadas;
        }
    });
    state.counters["pecas"] = n;
    state.counters["ns_fim_da_volta"] = nsFim / rodadas;
    state.counters["ns_colorindo"] = nsColorindo / rodadas;
    state.counters["razao"] = nsFim / nsColorindo;
    state.counters["ns_fim_por_peca"] = nsFim / rodadas / n;
    state.counters["alocacoes_fim"] = double(alocacoes) / double(rodadas);
    if (!devolveu) state.SkipWithError("a return did not end");
    if (standin::temaDe(cena.frame.get()) != xaml::ElementTheme::Default) state.SkipWithError("the override stayed");
}
BENCHMARK(QuadroDoFimDaVolta)->Arg(1)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond)->Iterations(200);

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
