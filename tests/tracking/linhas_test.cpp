// The registration lines as they reach "registro.txt".
#include <fstream>
#include <iterator>

#include "log/registro.h"
#include "log/relogio_do_registro.h"
#include "tests/log/ambiente.h"
#include "tests/tracking/cena.h"

namespace fs = std::filesystem;

class LinhasDeRegistro : public Cena, protected ambiente::RegistroIsolado {
protected:
    void SetUp() override {
        Cena::SetUp();
        ASSERT_EQ(preparar(), "");
    }
    void TearDown() override {
        descartar();
        Cena::TearDown();
    }
    // This process's messages of the log (its fixed stamp tells them from the lines of
    // other tests' processes that share the folder), without prefix and line end.
    std::vector<std::string> linhas() {
        std::ifstream f(aplicativo / L"barra" / L"registro.txt", std::ios::binary);
        std::string tudo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (tudo.rfind("\xEF\xBB\xBF", 0) == 0) tudo.erase(0, 3);
        std::vector<std::string> r;
        const std::string prefixo = ambiente::prefixoFixo;
        for (std::size_t p = 0; p < tudo.size();) {
            std::size_t fim = tudo.find("\r\n", p);
            if (fim == std::string::npos) fim = tudo.size();
            std::string linha = tudo.substr(p, fim - p);
            if (linha.rfind(prefixo, 0) == 0) r.push_back(linha.substr(prefixo.size()));
            p = fim + 2;
        }
        return r;
    }
};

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
