// The registration lines as they reach "registro.txt".
#include <cstring>

#include "tests/tracking/cena_com_registro.h"

namespace fs = std::filesystem;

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

// Registrations on several threads at once: each line keeps the place its registration took
// under the registry lock, so the counts appear in the file in order.
TEST_F(LinhasDeRegistro, LinhasDeRegistracoesConcorrentesNaOrdemDaContagem) {
    constexpr int threads = 4, porThread = 12;
    std::vector<std::unique_ptr<standin::ThreadDeUi>> uis;
    std::vector<std::vector<Retangulo>> r(threads);
    for (int i = 0; i < threads; ++i) {
        uis.push_back(standin::ThreadDeUi::criar());
        for (int k = 0; k < porThread; ++k) r[i].push_back(retangulo(*uis[i], L"BackgroundFill", nullptr));
    }
    std::vector<std::thread> t;
    for (int i = 0; i < threads; ++i)
        t.emplace_back([&, i] {
            for (auto& x : r[i]) reportar(*uis[i], x.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill");
        });
    for (auto& x : t) x.join();
    std::vector<std::string> esperadas;
    for (int n = 1; n <= threads * porThread; ++n)
        esperadas.push_back("achei BackgroundFill na barra (" + std::to_string(n) + " pe\xC3\xA7" "as)");
    EXPECT_EQ(esperadas, linhas());
}

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The log's file is a FIFO nobody reads yet, so writing the line waits in the open: the
// registry lock must be free meanwhile (the line is written after the lock is released).
TEST_F(LinhasDeRegistro, RegistroDaLinhaSemATravaDasListas) {
    const fs::path pasta = aplicativo / L"barra", fifo = pasta / L"registro.txt";
    ASSERT_TRUE(fs::create_directory(pasta));
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600)) << errno;
    Retangulo r = retangulo(*ui, L"BackgroundFill", nullptr);
    std::thread registra([&] { reportar(*ui, r.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill"); });
    const bool livreComAPeca = apoio::esperarAte([&] {
        if (!travaDasListas.try_lock()) return false;
        const bool registrada = !pecas.empty();
        travaDasListas.unlock();
        return registrada;
    }, 3000);
    // Let the writer go whatever happened: a reader takes the line.
    int leitor = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(leitor, 0) << errno;
    registra.join();
    char buf[512] = {};
    ssize_t lidos = ::read(leitor, buf, sizeof buf - 1);
    ::close(leitor);
    EXPECT_TRUE(livreComAPeca) << "the registry lock stayed taken while the line waited for its file";
    EXPECT_NE(nullptr, std::strstr(buf, "achei BackgroundFill na barra (1 pe\xC3\xA7" "as)")) << lidos << " bytes: " << buf;
}
#endif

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
