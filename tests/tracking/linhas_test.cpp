// The registration lines as they reach "registro.txt".
#include <fstream>
#include <iterator>

#include "log/registro.h"
#include "log/relogio_do_registro.h"
#include "tests/log/ambiente.h"
#include "tests/tracking/cena.h"

namespace fs = std::filesystem;

class LinhasDeRegistro : public Cena {
protected:
    void SetUp() override {
        Cena::SetUp();
        local = ambiente::prepararPastaLocal();
        ASSERT_FALSE(local.empty());
        aplicativo = local / registro::identificadorDoAplicativo;
        std::error_code e;
        fs::remove_all(aplicativo, e);
        ASSERT_TRUE(fs::create_directory(aplicativo, e)) << e.message();
        const registro::Carimbo fixo{3, 2, 14, 5, 9, 7, 4242};
        registro::definirRelogioDoRegistro(&fixo);
    }
    void TearDown() override {
        registro::definirRelogioDoRegistro(nullptr);
        std::error_code e;
        fs::remove_all(aplicativo, e);
        ambiente::descartarPastaLocal(local);
        Cena::TearDown();
    }
    // This process's messages of the log (its fixed stamp tells them from the lines of
    // other tests' processes that share the folder), without prefix and line end.
    std::vector<std::string> linhas() {
        std::ifstream f(aplicativo / L"barra" / L"registro.txt", std::ios::binary);
        std::string tudo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (tudo.rfind("\xEF\xBB\xBF", 0) == 0) tudo.erase(0, 3);
        std::vector<std::string> r;
        const std::string prefixo = "03/02 14:05:09.007 [4242] ";
        for (std::size_t p = 0; p < tudo.size();) {
            std::size_t fim = tudo.find("\r\n", p);
            if (fim == std::string::npos) fim = tudo.size();
            std::string linha = tudo.substr(p, fim - p);
            if (linha.rfind(prefixo, 0) == 0) r.push_back(linha.substr(prefixo.size()));
            p = fim + 2;
        }
        return r;
    }
    fs::path local, aplicativo;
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
