// The registration lines as they reach "registro.txt".
#include "tests/tracking/cena_com_registro.h"

using LinhasDeRegistro = CenaComRegistro;

TEST_F(LinhasDeRegistro, UmaLinhaPorRegistroComAContagemViva) {
    auto semFila = standin::ThreadDeUi::criar(false);
    Com<IInspectable> frame = elemento(ui.get(), L"Taskbar.TaskbarFrame", L"quadro");
    reportar(*ui, frame.get(), L"Taskbar.TaskbarFrame", L"quadro");
    Com<IInspectable> busca = elemento(ui.get(), L"Taskbar.Search", L"", L"", xaml::ElementTheme::Light);
    reportar(*ui, busca.get(), L"Taskbar.Search", nullptr);
    reportar(*ui, frame.get(), L"Taskbar.TaskbarFrame", L"quadro", VisualMutationAdd, true);  // duplicate: no line
    {
        Retangulo efemero = retangulo(*ui, L"BackgroundFill", nullptr);
        reportar(*ui, efemero.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill");
    }
    Retangulo r = retangulo(*ui, L"BackgroundStroke", nullptr);
    reportar(*ui, r.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundStroke");
    Retangulo s = retangulo(*semFila, L"BackgroundFill", nullptr);
    reportar(*semFila, s.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill");
    Retangulo falha = retangulo(*ui, L"BackgroundFill", nullptr);
    standin::falhar(standin::Operacao::GetWeakReference, E_FAIL);
    reportar(*ui, falha.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill");  // no line

    std::vector<std::string> esperadas = {
        "tema fixo em Taskbar.TaskbarFrame (quadro) = 0 \xE2\x80\x94 1 pe\xC3\xA7" "as com tema",
        "tema fixo em Taskbar.Search () = 1 \xE2\x80\x94 2 pe\xC3\xA7" "as com tema",
        "achei BackgroundFill na barra (1 pe\xC3\xA7" "as)",
        "achei BackgroundStroke na barra (1 pe\xC3\xA7" "as)",  // the dead one is gone from the count
        "pe\xC3\xA7" "a BackgroundFill sem fila de tela \xE2\x80\x94 ignorada",
    };
    EXPECT_EQ(esperadas, linhas());
}

// A record whose element keeps failing to resolve stays, and after three prunings in a row the
// log names it, once.
TEST_F(LinhasDeRegistro, ResolucaoQueContinuaAFalharENomeadaUmaVez) {
    Retangulo r = retangulo(*ui, L"BackgroundFill", nullptr);
    reportar(*ui, r.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill");
    std::vector<Retangulo> outros;
    for (int i = 0; i < 4; ++i) {
        standin::falhar(standin::Operacao::Resolve, E_FAIL);  // the first entry of each pruning
        outros.push_back(retangulo(*ui, L"BackgroundStroke", nullptr));
        reportar(*ui, outros.back().forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundStroke");
    }
    EXPECT_EQ(5u, quantasPecas());
    int nomeada = 0;
    for (const std::string& l : linhas()) nomeada += l == "BackgroundFill n\xC3\xA3o se resolve (0x80004005) \xE2\x80\x94 o registro fica";
    EXPECT_EQ(1, nomeada);
}
