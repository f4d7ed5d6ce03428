// One frame of the pump with 1, 8 and 64 animating pieces, and temaPelaCor while the theme stays.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "host/host.h"
#include "host/relogio.h"
#include "painting/pintura.h"
#include "painting/quadros.h"
#include "painting/tema.h"
#include "standin/standin.h"
#include "tracking/registros.h"

namespace {

void UmQuadro(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    standin::reiniciar();
    standin::definirRelogioNs(1'000'000'000);
    host::definirRelogio(&standin::relogioNs);
    auto ui = standin::ThreadDeUi::criar();
    std::vector<Com<IInspectable>> elementos;
    ui->executar([&] {
        Com<xaml::IDispatcherQueue> fila = host::filaDestaThread();
        std::lock_guard<Trava> trava(travaDasListas);
        pecas.clear();
        for (int i = 0; i < n; ++i) {
            standin::Elemento e;
            e.tipo = L"Windows.UI.Xaml.Shapes.Rectangle";
            e.nome = L"BackgroundFill";
            e.forma = true;
            Com<IInspectable> r = standin::criarElemento(e, ui.get());
            elementos.push_back(r);
            auto p = std::make_shared<Peca>();
            p->elemento = host::referenciaFraca(r.get());
            p->fila = fila;
            pecas.push_back(p);
        }
    });
    std::vector<std::shared_ptr<Peca>> copia;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        copia = pecas;
    }
    ui->executar([&] {
        for (auto& p : copia) pintarPeca(p, xaml::Color{255, 0, 120, 215}, false);
        // The clock stands still, so every frame advances every piece and none ends.
        for (auto _ : state) animarQuadro();
    });
    state.SetItemsProcessed(state.iterations() * n);
    {
        std::lock_guard<Trava> trava(travaDasListas);
        pecas.clear();
    }
    host::definirRelogio(nullptr);
}
BENCHMARK(UmQuadro)->Arg(1)->Arg(8)->Arg(64)->UseRealTime();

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
