// The watcher's reject path over 10,000 distinct elements of a taskbar-like mix, per class,
// beside the floor of the same class in the same run, with the allocations counted.
#include <benchmark/benchmark.h>

#include "tests/apoio/alocacoes.h"
#include "benchmarks/mistura.h"
#include "host/host.h"
#include "tracking/registros.h"
#include "tracking/vigia.h"

namespace {

// Each iteration times one watcher pass and then one floor pass over the same elements on the same
// UI thread, so razao compares like with like.
void RejeicaoDoVigia(benchmark::State& state) {
    const int classe = static_cast<int>(state.range(0));
    standin::reiniciar();
    auto ui = standin::ThreadDeUi::criar();
    Com<IUnknown> sitio = standin::criarSitio();
    Com<IXamlDiagnostics> diagnostico;
    sitio->QueryInterface(__uuidof(IXamlDiagnostics), diagnostico.putVoid());
    auto vigia = novoVigia(diagnostico.get());
    // The mix comes from a fixed seed, so every run of a class gets the same elements in the same
    // order.
    bancada::Mistura mistura = bancada::criarMistura(ui.get());
    const auto& elementos = mistura.porClasse[classe];
    double nsVigia = 0, nsPiso = 0;
    long rodadas = 0, alocacoes = 0;
    ui->executar([&] {
        Com<xaml::IVisualTreeHelperStatics> arvore;
        HSTRING nome = nullptr;
        WindowsCreateString(xaml::classeVisualTreeHelper, static_cast<UINT32>(std::wcslen(xaml::classeVisualTreeHelper)), &nome);
        RoGetActivationFactory(nome, __uuidof(xaml::IVisualTreeHelperStatics), arvore.putVoid());
        WindowsDeleteString(nome);
        bancada::PisoDoAnfitriao pisoDoAnfitriao(diagnostico.get(), arvore.get());
        auto doVigia = [&](const VisualElement& ve) {
            benchmark::DoNotOptimize(vigia->OnVisualTreeChange(ParentChildRelation{}, ve, VisualMutationAdd));
        };
        auto doPiso = [&](const VisualElement& ve) { benchmark::DoNotOptimize(pisoDoAnfitriao(ve)); };
        for (auto _ : state) {
            // Read around the watcher's pass alone, which keeps the floor's allocations out of the
            // count.
            long antes = apoio::alocacoesAteAgora();
            nsVigia += bancada::nsPorElemento(elementos, doVigia);
            alocacoes += apoio::alocacoesAteAgora() - antes;
            nsPiso += bancada::nsPorElemento(elementos, doPiso);
            ++rodadas;
        }
    });
    // Held to the end because raizes and pecas are read below.
    std::lock_guard<Trava> trava(travaDasListas);
    state.SetLabel(bancada::nomeDaClasse(classe));
    state.counters["elementos"] = double(elementos.size());
    // nsPorElemento already divides by the class size, so times are divided by rounds only;
    // allocations are raw totals: 70,000 over 10 rounds of 7,000 elements gives 1.
    state.counters["ns_vigia"] = nsVigia / rodadas;
    state.counters["ns_piso"] = nsPiso / rodadas;
    state.counters["razao"] = nsVigia / nsPiso;
    // Only the plain class carries a target ratio; 0 marks the others as having none.
    state.counters["meta_razao"] = classe == bancada::Comum ? 1.5 : 0;
    state.counters["alocacoes_por_elemento"] = double(alocacoes) / double(rodadas * elementos.size());
    // A registered element left the reject path, so its timing would not measure a rejection.
    if (!raizes.empty() || !pecas.empty()) state.SkipWithError("a rejected element was registered");
}
// DenseRange includes its upper end, hence Classes - 1: arguments 0 to 3.
BENCHMARK(RejeicaoDoVigia)->DenseRange(0, bancada::Classes - 1)->Unit(benchmark::kMillisecond);

}  // namespace
