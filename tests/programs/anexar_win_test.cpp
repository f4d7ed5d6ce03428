// ulo-anexar against the simulated taskbar, through the real programs and the stand-in's
// system side of the attach. They use the session's pipe and the one Shell_TrayWnd, so each
// test starts and ends with no simulated taskbar running.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "programs/comum/sistema_win.h"
#include "programs/linha-do-tempo/rastro.h"
#include "tests/apoio/apoio.h"
#include "tests/programs/filho_win.h"

namespace {

using namespace filho;
using linhadotempo::Evento;

bool haBarra() { return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }

bool canoExiste() {
    const std::wstring cano = comum::canoDestaSessao();
    return WaitNamedPipeW(cano.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT;
}

// Stops every simulated taskbar (a restarted one is no child of ours) and waits until its
// window and the component's pipe have gone.
bool pararBarras() {
    for (int i = 0; i < 10 && haBarra(); ++i) {
        lancar(L"barra-simulada.exe", L"--parar")->esperar();
        apoio::esperarAte([] { return !haBarra(); }, 5000);
    }
    return !haBarra() && apoio::esperarAte([] { return !canoExiste(); }, 10000);
}

std::wstring temporario(const std::wstring& nome) {
    wchar_t pasta[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, pasta);
    return std::wstring(pasta) + apoio::nomeUnico(nome);
}

std::vector<Evento> lerRastro(const std::wstring& caminho) {
    std::ifstream f(caminho.c_str(), std::ios::binary);
    return linhadotempo::lerRastro(f).eventos;
}

// The colour each taskbar's BackgroundFill shows last, after the n-th start of the host
// (1: the first); 0 where nothing is known.
std::vector<std::uint32_t> coresAposInicio(const std::vector<Evento>& eventos, int n, int barras) {
    std::vector<std::uint32_t> r(size_t(barras), 0);
    int inicios = 0;
    for (const Evento& e : eventos) {
        if (e.tipo == "inicio" || e.tipo == "reinicio") {
            ++inicios;
            std::fill(r.begin(), r.end(), 0);
        }
        if (inicios == n && e.elemento == "BackgroundFill" && e.cor && e.barra >= 0 && e.barra < barras)
            r[size_t(e.barra)] = *e.cor;
    }
    return inicios == n ? r : std::vector<std::uint32_t>(size_t(barras), 0);
}

std::string emTexto(const std::vector<std::uint32_t>& cores) {
    std::string s;
    for (auto c : cores) s += linhadotempo::corEmTexto(c) + " ";
    return s;
}

class Anexar : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pararBarras()) << "uma barra simulada de antes não terminou"; }
    void TearDown() override {
        EXPECT_TRUE(pararBarras()) << "a barra simulada não terminou";
        if (!rastro_.empty()) DeleteFileW(rastro_.c_str());
    }

    // A simulated taskbar without the component, ready.
    std::unique_ptr<Filho> barra(int barras = 1) {
        rastro_ = temporario(L"rastro-anexar-") + L".jsonl";
        auto b = lancar(L"barra-simulada.exe", L"--sem-componente --sem-tela --duracao 90 --barras " +
                                                   std::to_wstring(barras) + L" --rastro \"" + rastro_ + L"\"");
        EXPECT_TRUE(b->esperarTexto("sem componente")) << b->textoDeErro;
        return b;
    }
    // Waits (bounded) until every taskbar's fill shows `cor` after the n-th start.
    bool mostra(std::uint32_t cor, int n, int barras, std::string& visto) {
        return apoio::esperarAte(
            [&] {
                auto cores = coresAposInicio(lerRastro(rastro_), n, barras);
                visto = emTexto(cores);
                return std::all_of(cores.begin(), cores.end(), [&](auto c) { return c == cor; });
            },
            20000);
    }

    std::wstring rastro_;
};

TEST_F(Anexar, AnexaABarraQueCorreEODizDepois) {
    auto b = barra();
    EXPECT_FALSE(canoExiste()) << "o componente já estava à escuta antes de anexar";
    auto a = lancar(L"ulo-anexar.exe", L"");
    EXPECT_EQ(0u, a->esperar()) << a->textoDeErro;
    EXPECT_NE(std::string::npos, a->textoDeErro.find("anexada ao processo")) << a->textoDeErro;
    EXPECT_TRUE(canoExiste());
    EXPECT_TRUE(b->esperarTexto("pedido de anexar")) << b->textoDeErro;
    EXPECT_NE(std::string::npos, b->textoDeErro.find(": 0x00000000")) << b->textoDeErro;

    // A second one finds it attached and does nothing.
    auto outro = lancar(L"ulo-anexar.exe", L"");
    EXPECT_EQ(0u, outro->esperar()) << outro->textoDeErro;
    EXPECT_NE(std::string::npos, outro->textoDeErro.find("já anexada")) << outro->textoDeErro;
    b->recolher();
    EXPECT_TRUE(b->esperarTexto("pedido de anexar", 1, 0)) << b->textoDeErro;
    EXPECT_FALSE(b->esperarTexto("pedido de anexar", 2, 500)) << "a segunda vez anexou de novo: " << b->textoDeErro;

    // And a client colours it.
    auto c = lancar(L"ulo-cor.exe", L"0078d7");
    std::string visto;
    EXPECT_TRUE(mostra(0xFF0078D7, 1, 1, visto)) << "a barra mostra " << visto;
    c->entrada.fechar();
    EXPECT_EQ(0u, c->esperar()) << c->textoDeErro;
}

TEST_F(Anexar, SemBarraDizQueNaoHaESai10) {
    auto a = lancar(L"ulo-anexar.exe", L"");
    EXPECT_EQ(10u, a->esperar()) << a->textoDeErro;
    EXPECT_NE(std::string::npos, a->textoDeErro.find("Shell_TrayWnd")) << a->textoDeErro;
}

TEST_F(Anexar, AChamadaQueFalhaMostraOCodigo) {
    auto b = barra();
    struct Caso {
        const wchar_t* codigo;
        DWORD saida;
        const char* texto;
    };
    for (const Caso& k : {Caso{L"80004005", 1, "0x80004005"}, Caso{L"80070005", 12, "acesso negado"},
                          Caso{L"8007000E", 1, "0x8007000E"}}) {
        SCOPED_TRACE(estreito(k.codigo));
        auto a = lancar(L"ulo-anexar.exe", L"", {std::wstring(L"ULO_STANDIN_FALHA_ANEXAR=") + k.codigo});
        EXPECT_EQ(k.saida, a->esperar()) << a->textoDeErro;
        EXPECT_NE(std::string::npos, a->textoDeErro.find(k.texto)) << a->textoDeErro;
        EXPECT_FALSE(canoExiste());
    }
    b->recolher();
    EXPECT_EQ(std::string::npos, b->textoDeErro.find("pedido de anexar")) << b->textoDeErro;
}

TEST_F(Anexar, SemADllSai13) {
    auto b = barra();
    auto a = lancar(L"ulo-anexar.exe", L"--dll Z:\\nao\\existe\\ulo-barra.dll");
    EXPECT_EQ(13u, a->esperar()) << a->textoDeErro;
    EXPECT_NE(std::string::npos, a->textoDeErro.find("existe")) << a->textoDeErro;
    EXPECT_FALSE(canoExiste());
}

TEST_F(Anexar, SoCarregaOWindowsUiXamlDaPastaDoSistema) {
    // A copy that says so when called, beside ulo-anexar.exe and in its current folder.
    const std::wstring pasta = temporario(L"plantada-");
    ASSERT_TRUE(CreateDirectoryW(pasta.c_str(), nullptr)) << GetLastError();
    const std::wstring bin = pastaDoTeste();
    const std::pair<std::wstring, std::wstring> copias[] = {{L"ulo-anexar.exe", L"ulo-anexar.exe"},
                                                            {L"ulo-barra.dll", L"ulo-barra.dll"},
                                                            {L"plantada\\Windows.UI.Xaml.dll", L"Windows.UI.Xaml.dll"}};
    for (const auto& [de, para] : copias)
        ASSERT_TRUE(CopyFileW((bin + de).c_str(), (pasta + L"\\" + para).c_str(), FALSE))
            << estreito(de) << ": " << GetLastError();
    {
        auto b = barra();
        auto a = lancar(pasta + L"\\ulo-anexar.exe", L"", {}, pasta);
        EXPECT_EQ(0u, a->esperar()) << a->textoDeErro;
        EXPECT_EQ(std::string::npos, a->textoDeErro.find("8BADF00D")) << "a cópia plantada foi chamada: " << a->textoDeErro;
        EXPECT_NE(std::string::npos, a->textoDeErro.find("anexada ao processo")) << a->textoDeErro;
        EXPECT_TRUE(pararBarras());
    }
    for (const auto& c : copias) DeleteFileW((pasta + L"\\" + c.second).c_str());
    RemoveDirectoryW(pasta.c_str());
}

TEST_F(Anexar, ManterAnexaDeNovoACadaReinicioEACorVolta) {
    constexpr int barras = 2;
    auto b = barra(barras);
    auto a = lancar(L"ulo-anexar.exe", L"--manter");
    ASSERT_TRUE(a->esperarTexto("anexada ao processo")) << a->textoDeErro;
    auto c = lancar(L"ulo-cor.exe", L"0078d7");
    std::string visto;
    ASSERT_TRUE(mostra(0xFF0078D7, 1, barras, visto)) << "antes de reiniciar a barra mostra " << visto;

    for (int n = 2; n <= 3; ++n) {
        SCOPED_TRACE("início " + std::to_string(n));
        auto r = lancar(L"barra-simulada.exe", L"--reiniciar");
        ASSERT_EQ(0u, r->esperar()) << r->textoDeErro;
        EXPECT_TRUE(a->esperarTexto("anexada ao processo", n)) << a->textoDeErro;
        EXPECT_TRUE(c->esperarTexto("religado", n - 1)) << c->textoDeErro;
        EXPECT_TRUE(mostra(0xFF0078D7, n, barras, visto)) << "depois do reinício a barra mostra " << visto;
    }
    // Three hosts, three processes.
    std::set<std::string> processos;
    for (auto i = a->textoDeErro.find("anexada ao processo "); i != std::string::npos;
         i = a->textoDeErro.find("anexada ao processo ", i + 1))
        processos.insert(a->textoDeErro.substr(i + 20, a->textoDeErro.find(':', i) - i - 20));
    EXPECT_EQ(3u, processos.size()) << a->textoDeErro;
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(a->processo.get(), 0)) << a->textoDeErro;

    c->entrada.fechar();
    EXPECT_EQ(0u, c->esperar()) << c->textoDeErro;
    // With the client gone, the last host's fill comes back.
    EXPECT_TRUE(mostra(0xFF202020, 3, barras, visto)) << "sem cliente a barra mostra " << visto;
}

}  // namespace
