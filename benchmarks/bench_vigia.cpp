// The watcher's reject path beside a floor: a bare length check and compare of the same strings.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cwchar>
#include <string>
#include <vector>

#include "tracking/vigia.h"

namespace {

std::vector<std::wstring> tiposSemInteresse() {
    return {L"Windows.UI.Xaml.Controls.Grid", L"Windows.UI.Xaml.Controls.TextBlock",
            L"Windows.UI.Xaml.Controls.ContentPresenter", L"Windows.UI.Xaml.Shapes.Rectangle",
            L"Microsoft.UI.Xaml.Controls.AnimatedIcon", L"Windows.UI.Xaml.Controls.Border"};
}

bool piso(const wchar_t* tipo, const wchar_t* nome) {
    // What any classification must at least do: lengths, then the literal comparisons.
    std::size_t n = std::wcslen(tipo), m = std::wcslen(nome);
    bool r = false;
    r |= n >= 8 && std::wmemcmp(tipo, L"Taskbar.", 8) == 0;
    r |= n >= 11 && std::wmemcmp(tipo, L"SystemTray.", 11) == 0;
    r |= n == 32 && std::wmemcmp(tipo, L"Windows.UI.Xaml.Shapes.Rectangle", 32) == 0 &&
         ((m == 14 && std::wmemcmp(nome, L"BackgroundFill", 14) == 0) ||
          (m == 16 && std::wmemcmp(nome, L"BackgroundStroke", 16) == 0));
    return r;
}

void RejeicaoDoVigiaContraPiso(benchmark::State& state) {
    auto vigia = novoVigia(nullptr);
    auto tipos = tiposSemInteresse();
    std::wstring nome = L"Icon";
    std::vector<VisualElement> elementos;
    for (auto& t : tipos) {
        VisualElement ve{};
        ve.Handle = 1;
        ve.Type = t.data();
        ve.Name = nome.data();
        elementos.push_back(ve);
    }
    using relogio = std::chrono::steady_clock;
    double nsVigia = 0, nsPiso = 0;
    long rodadas = 0;
    for (auto _ : state) {
        constexpr int n = 2000;
        auto t0 = relogio::now();
        for (int i = 0; i < n; ++i)
            for (auto& ve : elementos)
                benchmark::DoNotOptimize(vigia->OnVisualTreeChange(ParentChildRelation{}, ve, VisualMutationAdd));
        auto t1 = relogio::now();
        for (int i = 0; i < n; ++i)
            for (auto& ve : elementos) {
                benchmark::DoNotOptimize(ve.Type);
                benchmark::DoNotOptimize(piso(ve.Type, ve.Name));
            }
        auto t2 = relogio::now();
        nsVigia += std::chrono::duration<double, std::nano>(t1 - t0).count() / (n * elementos.size());
        nsPiso += std::chrono::duration<double, std::nano>(t2 - t1).count() / (n * elementos.size());
        ++rodadas;
    }
    state.counters["ns_por_elemento"] = nsVigia / rodadas;
    state.counters["ns_piso"] = nsPiso / rodadas;
    state.counters["razao"] = nsVigia / nsPiso;
}
BENCHMARK(RejeicaoDoVigiaContraPiso)->Unit(benchmark::kMicrosecond);

}  // namespace
