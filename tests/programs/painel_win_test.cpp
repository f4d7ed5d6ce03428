// ulo-painel under Wine: its settings file, one per session and the hand-over, the looks it
// sends to the simulated taskbar (by command line, menu, settings window and rule), the Run
// value and the icon. The program is resident and session-wide (its named object, its window
// class, the session's pipe, the one Shell_TrayWnd, its files in the application folder):
// every test starts and ends with none of it running and those files gone.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/comum/sistema_win.h"
#include "programs/linha-do-tempo/rastro.h"
#include "programs/ulo-painel/arquivo_win.h"
#include "programs/ulo-painel/arranque_win.h"
#include "programs/ulo-painel/recursos.h"
#include "tests/apoio/apoio.h"
#include "tests/programs/barra_de_teste_win.h"
#include "tests/programs/filho_win.h"

namespace {

using namespace filho;
using namespace barradeteste;
using linhadotempo::Evento;

// ---- The settings file, through the program's own functions, in a folder of the test's.

std::wstring pastaTemporaria() {
    // The path from temporario must not exist yet, since CreateDirectoryW fails on an existing
    // folder. With a folder of its own, a test can count the files in it to see what a write left
    // behind.
    std::wstring p = temporario(L"painel-");
    EXPECT_TRUE(CreateDirectoryW(p.c_str(), nullptr)) << GetLastError();
    return p;
}

// Binary mode keeps the bytes as they are on disk, so two reads can be compared. A file that
// cannot be opened gives an empty string, which lets the waits poll a log that does not exist yet.
std::string lerTudo(const std::wstring& caminho) {
    std::ifstream f(caminho.c_str(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void escreverTudo(const std::wstring& caminho, const std::string& texto) {
    std::ofstream f(caminho.c_str(), std::ios::binary | std::ios::trunc);
    f << texto;
}

// Returns names without the folder. Subfolders are skipped, "." and ".." among them, and a folder
// that cannot be listed gives an empty list.
std::vector<std::wstring> arquivosEm(const std::wstring& pasta) {
    std::vector<std::wstring> r;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW((pasta + L"\\*").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return r;
    do {
        if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) r.push_back(d.cFileName);
    } while (FindNextFileW(h, &d));
    FindClose(h);
    return r;
}

// The names are collected before the first deletion. A subfolder would stay and make
// RemoveDirectoryW fail, since just plain files are deleted.
void apagarPasta(const std::wstring& pasta) {
    for (const auto& a : arquivosEm(pasta)) DeleteFileW((pasta + L"\\" + a).c_str());
    RemoveDirectoryW(pasta.c_str());
}

class PainelArquivo : public ::testing::Test {
protected:
    void SetUp() override { arquivo_ = (pasta_ = pastaTemporaria()) + L"\\painel.json"; }
    void TearDown() override { apagarPasta(pasta_); }
    std::wstring pasta_, arquivo_;
};

TEST_F(PainelArquivo, IdaEVoltaPeloDisco) {
    painel::Definicoes d;
    d.aparencia = painel::acrilico(0x99107C10);
    d.regra = {true, painel::cor(0xFF202020)};
    ASSERT_EQ("", painel::guardarDefinicoes(arquivo_, d));
    const painel::Carregadas c = painel::carregarDefinicoes(arquivo_);
    EXPECT_EQ("", c.aviso);
    EXPECT_TRUE(c.definicoes.aparencia == d.aparencia) << painel::descricao(c.definicoes.aparencia);
    EXPECT_TRUE(c.definicoes.regra.ativa);
    EXPECT_TRUE(c.definicoes.regra.aparencia == d.regra.aparencia) << painel::descricao(c.definicoes.regra.aparencia);
    // Nothing left beside it.
    EXPECT_EQ(1u, arquivosEm(pasta_).size());
}

// A save is two steps: a temporary file is written, then moved over the settings. This test stops
// after the first step: the old file must be byte for byte the same, and loading must neither use
// the leftover nor complain about it.
TEST_F(PainelArquivo, UmaEscritaInterrompidaAntesDeMoverDeixaOAntigoInteiro) {
    painel::Definicoes antigas;
    antigas.aparencia = painel::cor(0xFF0078D7);
    ASSERT_EQ("", painel::guardarDefinicoes(arquivo_, antigas));
    const std::string antes = lerTudo(arquivo_);
    painel::Definicoes novas;
    novas.aparencia = painel::cor(0xFFC42B1C);
    // The new text written and flushed, and then nothing (a crash, a power cut).
    ASSERT_EQ("", painel::escreverTemporario(painel::temporarioDe(arquivo_), painel::escreverDefinicoes(novas)));
    EXPECT_EQ(antes, lerTudo(arquivo_));
    const painel::Carregadas c = painel::carregarDefinicoes(arquivo_);
    EXPECT_EQ("", c.aviso);
    EXPECT_EQ("Cor 0078D7", painel::descricao(c.definicoes.aparencia));
    // The next whole write replaces it, leftovers included.
    ASSERT_EQ("", painel::escreverAtomico(arquivo_, painel::escreverDefinicoes(novas)));
    EXPECT_EQ("Cor C42B1C", painel::descricao(painel::carregarDefinicoes(arquivo_).definicoes.aparencia));
    EXPECT_EQ(1u, arquivosEm(pasta_).size());
}

// Someone who reads the file now and then (the tests' waits, an editor) does not make a write fail.
TEST_F(PainelArquivo, QuemLeNaoImpedeAProximaEscrita) {
    painel::Definicoes d;
    ASSERT_EQ("", painel::guardarDefinicoes(arquivo_, d));
    // Both are shared with the reader thread: fim tells it to stop, and lidas proves that it read
    // at all while the writes went on.
    std::atomic<bool> fim{false};
    std::atomic<int> lidas{0};
    std::thread leitor([&] {
        while (!fim) {
            const painel::Carregadas c = painel::carregarDefinicoes(arquivo_);
            // A half-written file seen by the reader would come back with a notice, so an empty
            // one on each read shows that the file is replaced whole.
            EXPECT_EQ("", c.aviso);
            ++lidas;
            Sleep(2);  // as the tests' own waits read it
        }
    });
    for (int i = 0; i < 100; ++i) {
        // A different colour for each write; the last is i = 99, or 0x63, which the final check
        // expects as "Cor 000063".
        d.aparencia = painel::cor(0xFF000000u | std::uint32_t(i));
        EXPECT_EQ("", painel::guardarDefinicoes(arquivo_, d)) << "escrita " << i;
    }
    fim = true;
    leitor.join();
    EXPECT_GT(lidas.load(), 0);
    EXPECT_EQ("Cor 000063", painel::descricao(painel::carregarDefinicoes(arquivo_).definicoes.aparencia));
}

// The three texts are JSON cut short, an array behind a byte order mark, and 2 MiB of spaces (2 <<
// 20 bytes). Each must yield the default settings and be kept under another name, not overwritten
// or deleted.
TEST_F(PainelArquivo, UmArquivoIlegivelFicaDeParteEVoltamAsDeOrigem) {
    for (const std::string& lixo : {std::string("{\"aparencia\": {\"tipo\": \"co"), std::string("\xEF\xBB\xBF[]"),
                                   std::string(2 << 20, ' ')}) {
        SCOPED_TRACE(lixo.substr(0, 20));
        escreverTudo(arquivo_, lixo);
        const painel::Carregadas c = painel::carregarDefinicoes(arquivo_);
        EXPECT_NE(std::string::npos, c.aviso.find("não se leem")) << c.aviso;
        EXPECT_EQ("Normal", painel::descricao(c.definicoes.aparencia));
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(arquivo_.c_str()));
        const auto ficaram = arquivosEm(pasta_);
        ASSERT_EQ(1u, ficaram.size());
        EXPECT_EQ(0u, ficaram[0].find(L"painel.json.ilegivel-")) << estreito(ficaram[0]);
        EXPECT_NE(std::string::npos, c.aviso.find(estreito(ficaram[0]))) << c.aviso;
        EXPECT_EQ(lixo, lerTudo(pasta_ + L"\\" + ficaram[0]));
        // Removed so that the next round again finds exactly one file.
        DeleteFileW((pasta_ + L"\\" + ficaram[0]).c_str());
    }
    // No file at all is no fault.
    EXPECT_EQ("", painel::carregarDefinicoes(arquivo_).aviso);
}

// ---- The program.

HWND janelaDoPainel() { return FindWindowW(PAINEL_CLASSE, nullptr); }

// Passing the last window found as the starting point moves the search on to the next one of the
// class, until none is left.
int paineisACorrer() {
    int n = 0;
    HWND j = nullptr;
    while ((j = FindWindowExW(nullptr, j, PAINEL_CLASSE, nullptr)) != nullptr) ++n;
    return n;
}

// Up to five rounds, in case a window is still there after the first. Without a window nothing is
// launched. The result tells whether the class has no window left, and both SetUp and TearDown
// rely on it.
bool pararPaineis() {
    for (int i = 0; i < 5 && janelaDoPainel(); ++i) {
        lancar(L"ulo-painel.exe", L"--sair")->esperar();
        apoio::esperarAte([] { return !janelaDoPainel(); }, 5000);
    }
    return !janelaDoPainel();
}

void apagarValorDeArranque() {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, painel::chaveDeArranque, 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
        RegDeleteValueW(k, painel::valorDeArranque);
        RegCloseKey(k);
    }
}

// The Run value as the registry has it; "(nenhum)" when there is none.
std::wstring valorDeArranque() {
    // RegGetValueW writes a terminated string here. A value of another type, or one too long for
    // the buffer, makes it fail and counts as "(nenhum)" too.
    wchar_t dados[2048] = L"(lixo)";
    DWORD tamanho = sizeof dados;
    if (RegGetValueW(HKEY_CURRENT_USER, painel::chaveDeArranque, painel::valorDeArranque, RRF_RT_REG_SZ, nullptr, dados,
                     &tamanho) != ERROR_SUCCESS)
        return L"(nenhum)";
    return dados;
}

std::string registroDoPainel() { return lerTudo(painel::arquivoDoRegistroDoPainel()); }

// A longer line counts for its beginning as well: "enviado: cor 107c10" is also found in "enviado:
// cor 107c10cc".
int vezes(const std::string& texto, const std::string& parte) {
    int n = 0;
    for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
    return n;
}

void apagarArquivosDoPainel() {
    const std::wstring pasta = comum::pastaDoAplicativo();
    for (const auto& a : arquivosEm(pasta))
        if (a.rfind(L"painel", 0) == 0) DeleteFileW((pasta + L"\\" + a).c_str());
}

// What the first taskbar's BackgroundFill shows last, after the n-th start of the host: its
// colour (an acrylic brush's tint at its opacity) and whether it is acrylic.
struct Visto {
    std::uint32_t cor = 0;
    bool acrilico = false;
};
// Replays the trace from the beginning, forgetting the fill at each start of the host. With the
// events start, blue, restart, asking for n = 2 gives nothing until a new fill follows, and n = 1
// gives nothing either, because a later start has come. So n has to be the number of the latest
// start.
Visto vistoAposInicio(const std::vector<Evento>& eventos, int n) {
    Visto r;
    int inicios = 0;
    for (const Evento& e : eventos) {
        if (e.tipo == "inicio" || e.tipo == "reinicio") {
            ++inicios;
            r = {};
        }
        if (inicios == n && e.elemento == "BackgroundFill" && e.cor && e.barra == 0) r = {*e.cor, e.acrilico};
    }
    return inicios == n ? r : Visto{};
}

constexpr std::uint32_t corDaBarra = 0xFF202020;  // the simulated taskbar's own fill

class Painel : public ::testing::Test {
protected:
    void SetUp() override {
        // Noted before anything is started, since the programs may create the folder; TearDown
        // removes it just when it was absent here.
        pastaExistia_ = GetFileAttributesW(comum::pastaDoAplicativo().c_str()) != INVALID_FILE_ATTRIBUTES;
        // Processes are ended before their files are deleted, so that none writes them again or
        // still holds them open. ASSERT stops the test when an old instance remains.
        ASSERT_TRUE(pararPaineis()) << "um ulo-painel de antes não terminou";
        ASSERT_TRUE(pararBarras()) << "uma barra simulada de antes não terminou";
        apagarArquivosDoPainel();
        apagarValorDeArranque();
    }
    void TearDown() override {
        // EXPECT and not ASSERT, so that the rest of the cleaning still happens. The log is read
        // for the message here, before it is deleted.
        EXPECT_TRUE(pararPaineis()) << "o ulo-painel não terminou\n" << registroDoPainel();
        EXPECT_TRUE(pararBarras()) << "a barra simulada não terminou";
        apagarArquivosDoPainel();
        apagarValorDeArranque();
        if (!rastro_.empty()) DeleteFileW(rastro_.c_str());
        // The application folder goes again when the test made it (with the component's log,
        // which the folder let it write): the log tests need it absent.
        if (!pastaExistia_) {
            const std::wstring pasta = comum::pastaDoAplicativo();
            // RemoveDirectoryW takes an empty folder only, hence the order: the component's log,
            // the subfolder, then the folder.
            DeleteFileW(comum::arquivoDoRegistro().c_str());
            RemoveDirectoryW((pasta + L"\\barra").c_str());
            EXPECT_TRUE(RemoveDirectoryW(pasta.c_str())) << "ficou algo em " << estreito(pasta) << ": " << GetLastError();
        }
    }

    std::unique_ptr<Filho> barra() {
        // Set before the launch, as mostra reads this path and TearDown deletes it. A test has to
        // call barra() before mostra().
        rastro_ = temporario(L"rastro-painel-") + L".jsonl";
        auto b = lancar(L"barra-simulada.exe",
                        L"--sem-componente --sem-tela --duracao 120 --barras 1 --rastro \"" + rastro_ + L"\"");
        EXPECT_TRUE(b->esperarTexto("sem componente")) << b->textoDeErro;
        return b;
    }
    // Waits (bounded) until the taskbar's fill shows `cor` (acrylic or not) after the n-th start
    // of its host.
    bool mostra(std::uint32_t cor, int n = 1, bool acrilico = false) {
        return apoio::esperarAte(
            [&] {
                // The whole trace is read again at each try. The last look stays in visto_, so
                // that after a failed wait visto() can say what the taskbar showed instead.
                visto_ = vistoAposInicio(lerRastro(rastro_), n);
                return visto_.cor == cor && visto_.acrilico == acrilico;
            },
            20000);
    }
    std::string visto() const { return (visto_.acrilico ? "acrílico " : "") + linhadotempo::corEmTexto(visto_.cor); }
    // A running one, started for good.
    std::unique_ptr<Filho> residente(const std::wstring& argumentos = L"--arranque") {
        auto p = lancar(L"ulo-painel.exe", argumentos);
        EXPECT_TRUE(apoio::esperarAte([] { return janelaDoPainel() != nullptr; }, 20000)) << p->textoDeErro;
        return p;
    }
    // A command to the running one; its exit code.
    DWORD comando(const std::wstring& argumentos) {
        auto c = lancar(L"ulo-painel.exe", argumentos);
        // The command may have to start the resident program and reach the taskbar before it ends,
        // so it gets up to 40 s. Its error text is taken after the wait, when the process has had
        // the time to write it.
        const DWORD r = c->esperar(40000);
        saidaDoComando_ = c->textoDeErro;
        return r;
    }

    std::wstring rastro_;
    bool pastaExistia_ = false;
    Visto visto_;
    std::string saidaDoComando_;
};

TEST_F(Painel, UmPorSessaoEOSegundoEntregaOsArgumentos) {
    auto p = residente();
    auto segundo = lancar(L"ulo-painel.exe", L"--arranque");
    EXPECT_EQ(0u, segundo->esperar()) << segundo->textoDeErro;
    // A wait of zero that times out means that the first process is still running, while the
    // second has ended with 0 after handing over its arguments.
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(p->processo.get(), 0)) << "o primeiro terminou";
    EXPECT_EQ(1, paineisACorrer());
    EXPECT_TRUE(apoio::esperarAte([] { return vezes(registroDoPainel(), "comando de outro arranque: --arranque") == 1; }, 5000))
        << registroDoPainel();

    // No arguments: the first one opens its settings window.
    EXPECT_EQ(nullptr, FindWindowW(L"#32770", L"ulo-painel — definições"));
    EXPECT_EQ(0u, comando(L"")) << saidaDoComando_;
    HWND d = nullptr;
    EXPECT_TRUE(apoio::esperarAte([&] { return (d = FindWindowW(L"#32770", L"ulo-painel — definições")) != nullptr; }, 5000));
    DWORD dono = 0;
    GetWindowThreadProcessId(d, &dono);
    // The window belongs to the first process, so the command without arguments was carried out
    // there and not in the process just launched.
    EXPECT_EQ(GetProcessId(p->processo.get()), dono);
    EXPECT_EQ(1, paineisACorrer());
}

TEST_F(Painel, CorChegaABarraESairDevolveONormal) {
    auto b = barra();
    // None runs: the command starts one and tells it.
    EXPECT_EQ(0u, comando(L"--cor 0078d7")) << saidaDoComando_;
    EXPECT_TRUE(mostra(0xFF0078D7)) << "a barra mostra " << visto();
    EXPECT_EQ(1, paineisACorrer());
    EXPECT_EQ(0u, comando(L"--cor=107C10")) << saidaDoComando_;
    EXPECT_TRUE(mostra(0xFF107C10)) << "a barra mostra " << visto();
    const painel::Carregadas c = painel::carregarDefinicoes(painel::arquivoDasDefinicoes());
    EXPECT_EQ("Cor 107C10", painel::descricao(c.definicoes.aparencia)) << c.aviso;

    HWND j = janelaDoPainel();
    DWORD processo = 0;
    GetWindowThreadProcessId(j, &processo);
    // The handle is opened while the process still runs: after --sair its window is gone and its
    // id could belong to another process. SYNCHRONIZE is enough for the wait.
    filho::Handle h(OpenProcess(SYNCHRONIZE, FALSE, processo));
    EXPECT_EQ(0u, comando(L"--sair")) << saidaDoComando_;
    // Gone by the time the command returns, the taskbar back to its own fill.
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(h.get(), 0));
    EXPECT_TRUE(mostra(corDaBarra)) << "a barra mostra " << visto();
    EXPECT_EQ(1, vezes(registroDoPainel(), "enviado: normal")) << registroDoPainel();
    // With none running, --sair has nothing to do and says it did it.
    EXPECT_EQ(0u, comando(L"--sair")) << saidaDoComando_;
}

// The exit code tells three results apart: 0 done, 1 saved but not delivered to a taskbar, 2 a
// command line that was refused. --normal gives 0 even without a taskbar.
TEST_F(Painel, SemBarraGuardaEDizQueNaoEntregou) {
    struct Caso {
        const wchar_t* argumentos;
        DWORD saida;
    } casos[] = {{L"--cor 0078d7", 1}, {L"--acrilico 20202099", 1}, {L"--normal", 0}, {L"--cor azul", 2}, {L"--depressa", 2}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(estreito(k.argumentos));
        EXPECT_EQ(k.saida, comando(k.argumentos)) << saidaDoComando_;
    }
    // Holds the error text of the last command run, the --depressa one. The two refused commands
    // come after --normal, so the saved look must still be Normal.
    EXPECT_NE(std::string::npos, saidaDoComando_.find("opção desconhecida: --depressa")) << saidaDoComando_;
    // The last look that was good is kept.
    EXPECT_EQ("Normal", painel::descricao(painel::carregarDefinicoes(painel::arquivoDasDefinicoes()).definicoes.aparencia));
}


// A plain top-level window of the test's, for the rule to see. Wine 8 raises no window events
// when a window is shown, hidden, minimised, restored or moved; what Windows raises for each
// change is raised here (on Windows, twice: the rule looks once per pause whatever comes).
struct JanelaDeTeste {
    HWND h = nullptr;
    // The window is created hidden and stays so until mostrar is called. When a second object
    // registers the class again the call fails, but the class from the first is still there.
    JanelaDeTeste() {
        WNDCLASSW c{};
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"PainelJanelaDeTeste";
        RegisterClassW(&c);
        h = CreateWindowExW(0, c.lpszClassName, L"janela de teste", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, nullptr, nullptr,
                            c.hInstance, nullptr);
        EXPECT_NE(nullptr, h) << GetLastError();
    }
    ~JanelaDeTeste() { DestroyWindow(h); }
    void mostrar(int como) {
        // Wine's thread learns which hooks exist when it reads its messages: before raising
        // events, so that none is skipped as unhooked.
        bombear();
        // Read before ShowWindow, which changes the state: a window that leaves the minimised
        // state raises an event of its own besides the one for being shown.
        const bool eraMinimizada = IsIconic(h);
        ShowWindow(h, como);
        if (como == SW_MINIMIZE) NotifyWinEvent(EVENT_SYSTEM_MINIMIZESTART, h, OBJID_WINDOW, CHILDID_SELF);
        else if (eraMinimizada) NotifyWinEvent(EVENT_SYSTEM_MINIMIZEEND, h, OBJID_WINDOW, CHILDID_SELF);
        NotifyWinEvent(como == SW_HIDE ? EVENT_OBJECT_HIDE : EVENT_OBJECT_SHOW, h, OBJID_WINDOW, CHILDID_SELF);
        mover();
    }
    void mover() {
        NotifyWinEvent(EVENT_OBJECT_LOCATIONCHANGE, h, OBJID_WINDOW, CHILDID_SELF);
        bombear();
    }
    void bombear() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
};

// The folder comes first, since the panel may not have run yet. Called before residente(), so that
// the panel starts with these settings.
void guardarNoPainel(const painel::Definicoes& d) {
    comum::criarPastaDoAplicativo();
    ASSERT_EQ("", painel::guardarDefinicoes(painel::arquivoDasDefinicoes(), d));
}

painel::Definicoes guardadas() { return painel::carregarDefinicoes(painel::arquivoDasDefinicoes()).definicoes; }

TEST_F(Painel, ARegraSegueUmaJanelaMaximizadaEUmaRajadaEnviaPoucasLinhas) {
    auto b = barra();
    painel::Definicoes d;
    d.aparencia = painel::cor(0xFF0078D7);
    d.regra = {true, painel::cor(0xFF107C10)};
    guardarNoPainel(d);
    auto p = residente();
    JanelaDeTeste janela;
    EXPECT_TRUE(mostra(0xFF0078D7)) << "a barra mostra " << visto();
    janela.mostrar(SW_SHOWMAXIMIZED);
    EXPECT_TRUE(mostra(0xFF107C10)) << "maximizada, a barra mostra " << visto() << "\n" << registroDoPainel();
    janela.mostrar(SW_RESTORE);
    EXPECT_TRUE(mostra(0xFF0078D7)) << "restaurada, a barra mostra " << visto() << "\n" << registroDoPainel();
    // Minimised, hidden, or a tool window: none counts.
    janela.mostrar(SW_SHOWMAXIMIZED);
    EXPECT_TRUE(mostra(0xFF107C10)) << "a barra mostra " << visto();
    janela.mostrar(SW_MINIMIZE);
    EXPECT_TRUE(mostra(0xFF0078D7)) << "minimizada, a barra mostra " << visto() << "\n" << registroDoPainel();
    janela.mostrar(SW_SHOWMAXIMIZED);
    EXPECT_TRUE(mostra(0xFF107C10)) << "a barra mostra " << visto();
    janela.mostrar(SW_HIDE);
    EXPECT_TRUE(mostra(0xFF0078D7)) << "escondida, a barra mostra " << visto() << "\n" << registroDoPainel();
    // Changed while the window is hidden, so that it does not appear maximised as an ordinary
    // window in between.
    SetWindowLongPtrW(janela.h, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    janela.mostrar(SW_SHOWMAXIMIZED);
    // The fill is already the expected one, so mostra would pass at once; the pause gives a
    // mistaken change the time to show.
    Sleep(600);
    EXPECT_TRUE(mostra(0xFF0078D7)) << "uma janela de ferramenta, a barra mostra " << visto() << "\n" << registroDoPainel();
    SetWindowLongPtrW(janela.h, GWL_EXSTYLE, 0);
    janela.mostrar(SW_RESTORE);

    // A burst: two hundred moves and state changes within about a second.
    const int antes = vezes(registroDoPainel(), "enviado:");
    const ULONGLONG inicio = GetTickCount64();
    for (int i = 0; i < 200; ++i) {
        janela.mostrar(i % 2 ? SW_RESTORE : SW_SHOWMAXIMIZED);
        SetWindowPos(janela.h, nullptr, 100 + i, 100 + i % 7, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        janela.mover();
        Sleep(5);
    }
    // Ends maximised, so that the colour to wait for is the rule's, wherever the burst stopped.
    janela.mostrar(SW_SHOWMAXIMIZED);
    // The bound on the lines grows with the measured time, since a longer burst holds more pauses:
    // 1100 ms allow 1100 / 250 = 4 lines, plus 2.
    const ULONGLONG rajada = GetTickCount64() - inicio;
    EXPECT_TRUE(mostra(0xFF107C10)) << "depois da rajada a barra mostra " << visto();
    // Two more pauses, so that a line still waiting to go out is counted.
    Sleep(2 * 250);
    const int linhas = vezes(registroDoPainel(), "enviado:") - antes;
    std::printf("rajada de %llu ms: %d linhas enviadas\n", static_cast<unsigned long long>(rajada), linhas);
    // At most one look per pause of 250 ms, and the one after the end.
    EXPECT_LE(linhas, int(rajada / 250) + 2) << "rajada de " << rajada << " ms\n" << registroDoPainel();
    EXPECT_GE(linhas, 1);
}

TEST_F(Painel, OsComandosDoMenuPelasSuasMensagens) {
    auto b = barra();
    auto p = residente();
    HWND j = janelaDoPainel();
    // The cases build on each other and cannot be reordered: a colour, then opacity 80 % (0xCC),
    // then acrylic keeping both, then full opacity. IDM_ACRILICO a second time turns acrylic off
    // again and keeps the colour.
    struct Caso {
        UINT comando;
        std::uint32_t naBarra;
        bool acrilico;
        const char* guardada;
        const char* enviada;
    } casos[] = {
        {IDM_APARENCIA_PRIMEIRA + 1, 0xFF107C10, false, "Cor 107C10", "enviado: cor 107c10"},
        {IDM_OPACIDADE_PRIMEIRA + 1, 0xCC107C10, false, "Cor 107C10, opacidade 80 %", "enviado: cor 107c10cc"},
        {IDM_ACRILICO, 0xCC107C10, true, "Acrílico 107C10, opacidade 80 %", "enviado: acrilico 107c10cc"},
        {IDM_OPACIDADE_PRIMEIRA + 0, 0xFF107C10, true, "Acrílico 107C10, opacidade 100 %", "enviado: acrilico 107c10ff"},
        {IDM_ACRILICO, 0xFF107C10, false, "Cor 107C10", "enviado: cor 107c10"},
        {IDM_NORMAL, corDaBarra, false, "Normal", "enviado: normal"},
        {IDM_APARENCIA_PRIMEIRA + 0, 0xFF0078D7, false, "Cor 0078D7", "enviado: cor 0078d7"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.guardada);
        // Counted relative to before, because the same text recurs. At the fifth case "enviado:
        // cor 107c10" has already been found twice, once inside "cor 107c10cc", so the wait is for
        // 3.
        const int antes = vezes(registroDoPainel(), c.enviada);
        ASSERT_TRUE(PostMessageW(j, WM_COMMAND, c.comando, 0));
        EXPECT_TRUE(apoio::esperarAte([&] { return vezes(registroDoPainel(), c.enviada) == antes + 1; }, 10000))
            << registroDoPainel();
        EXPECT_TRUE(mostra(c.naBarra, 1, c.acrilico)) << "a barra mostra " << visto();
        EXPECT_EQ(c.guardada, painel::descricao(guardadas().aparencia));
    }

    // Start at logon, read back from the registry.
    const std::wstring esperado = L"\"" + pastaDoTeste() + L"ulo-painel.exe\" --arranque";
    EXPECT_EQ(L"(nenhum)", valorDeArranque());
    // The menu command is a switch: the same message turns the start at logon on and, posted
    // again, off.
    ASSERT_TRUE(PostMessageW(j, WM_COMMAND, IDM_INICIAR, 0));
    // The registry is read as soon as the settings file shows the change, with no wait of its own,
    // so the Run value has to be written before the file.
    EXPECT_TRUE(apoio::esperarAte([&] { return guardadas().iniciarComOWindows; }, 5000));
    // Compared without regard to case, as Windows paths are. The quotes in the value keep a path
    // with spaces together.
    EXPECT_EQ(0, _wcsicmp(valorDeArranque().c_str(), esperado.c_str()))
        << estreito(valorDeArranque()) << " em vez de " << estreito(esperado);
    ASSERT_TRUE(PostMessageW(j, WM_COMMAND, IDM_INICIAR, 0));
    EXPECT_TRUE(apoio::esperarAte([&] { return !guardadas().iniciarComOWindows; }, 5000));
    EXPECT_EQ(L"(nenhum)", valorDeArranque()) << estreito(valorDeArranque());
    // And by the command line.
    EXPECT_EQ(0u, comando(L"--iniciar-com-o-windows sim")) << saidaDoComando_;
    EXPECT_EQ(0, _wcsicmp(valorDeArranque().c_str(), esperado.c_str())) << estreito(valorDeArranque());
    EXPECT_EQ(0u, comando(L"--iniciar-com-o-windows=nao")) << saidaDoComando_;
    EXPECT_EQ(L"(nenhum)", valorDeArranque());

    ASSERT_TRUE(PostMessageW(j, WM_COMMAND, IDM_SAIR, 0));
    EXPECT_EQ(0u, p->esperar()) << p->textoDeErro;
    EXPECT_TRUE(mostra(corDaBarra)) << "depois de Sair a barra mostra " << visto();
}

// "#32770" is the standard class of Windows dialogs, so the title is needed to pick this one.
HWND janelaDasDefinicoes() { return FindWindowW(L"#32770", L"ulo-painel — definições"); }

TEST_F(Painel, AJanelaMostraAoVivoEnterGuardaEscVolta) {
    auto b = barra();
    auto p = residente();
    HWND d = nullptr;
    auto abrir = [&] {
        EXPECT_EQ(0u, comando(L"")) << saidaDoComando_;
        EXPECT_TRUE(apoio::esperarAte([&] { return (d = janelaDasDefinicoes()) != nullptr; }, 5000));
    };
    abrir();
    ASSERT_NE(nullptr, d);
    SendMessageW(GetDlgItem(d, IDC_COR), BM_CLICK, 0, 0);
    EXPECT_TRUE(mostra(0xFF0078D7)) << "a prévia mostra " << visto();
    EXPECT_EQ("Normal", painel::descricao(guardadas().aparencia));
    // Esc: Cancel, and the look from before.
    PostMessageW(GetDlgItem(d, IDC_COR), WM_KEYDOWN, VK_ESCAPE, 0);
    // Esc is posted and not sent, as a dialog takes its keys from the message queue; a sent key
    // would go straight to the control.
    EXPECT_TRUE(apoio::esperarAte([&] { return janelaDasDefinicoes() == nullptr; }, 5000));
    EXPECT_TRUE(mostra(corDaBarra)) << "depois de Cancelar a barra mostra " << visto();

    abrir();
    ASSERT_NE(nullptr, d);
    SendMessageW(GetDlgItem(d, IDC_COR), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(d, IDC_REGRA), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(d, IDC_REGRA_ACRILICO), BM_CLICK, 0, 0);
    // A drag of the slider: many positions, a few lines.
    HWND barraDeOpacidade = GetDlgItem(d, IDC_OPACIDADE);
    // Lets the lines caused by the clicks go out first, so that they are not counted as the
    // drag's.
    Sleep(400);
    const int antes = vezes(registroDoPainel(), "enviado:");
    const ULONGLONG inicio = GetTickCount64();
    for (int pos = 100; pos >= 50; --pos) {
        // TBM_SETPOS moves the slider without telling its parent, so the WM_HSCROLL that a real
        // drag would cause is sent as well.
        SendMessageW(barraDeOpacidade, TBM_SETPOS, TRUE, pos);
        SendMessageW(d, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, pos), reinterpret_cast<LPARAM>(barraDeOpacidade));
        Sleep(10);
    }
    const ULONGLONG arrasto = GetTickCount64() - inicio;
    EXPECT_TRUE(apoio::esperarAte([] { return registroDoPainel().find("enviado: cor 0078d780") != std::string::npos; }, 5000))
        << registroDoPainel();
    const int linhas = vezes(registroDoPainel(), "enviado:") - antes;
    std::printf("arrasto de %llu ms: %d linhas enviadas\n", static_cast<unsigned long long>(arrasto), linhas);
    // 51 positions 10 ms apart take about 510 ms at least, which allows 510 / 150 = 3 lines plus
    // 2, far fewer than the positions.
    EXPECT_LE(linhas, int(arrasto / 150) + 2) << "arrasto de " << arrasto << " ms";
    EXPECT_TRUE(mostra(0x800078D7)) << "a prévia mostra " << visto();
    wchar_t valor[32] = L"?";
    GetDlgItemTextW(d, IDC_OPACIDADE_VALOR, valor, 32);
    EXPECT_STREQ(L"50 %", valor);
    // Enter: OK, kept.
    PostMessageW(barraDeOpacidade, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(apoio::esperarAte([&] { return janelaDasDefinicoes() == nullptr; }, 5000));
    const painel::Definicoes g = guardadas();
    EXPECT_EQ("Cor 0078D7, opacidade 50 %", painel::descricao(g.aparencia));
    EXPECT_TRUE(g.regra.ativa);
    EXPECT_EQ(painel::Aparencia::Tipo::Acrilico, g.regra.aparencia.tipo);
}

TEST_F(Painel, NadaVaiParaUmCanoQueABarraNaoServe) {
    auto b = barra();
    // The session's pipe name taken first by the test, with room for one instance only.
    filho::Handle evento(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // One instance at most, so while the test holds it no other process can create a pipe of this
    // name.
    HANDLE cano = CreateNamedPipeW(comum::canoDestaSessao().c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 4096, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, cano) << GetLastError();
    filho::Handle dono(cano);
    OVERLAPPED ov{};
    ov.hEvent = evento.get();
    // Overlapped, so the call returns at once, and a client that connects while the command runs
    // is noted in ov.
    ConnectNamedPipe(cano, &ov);
    EXPECT_EQ(1u, comando(L"--cor 0078d7")) << saidaDoComando_ << "\n" << registroDoPainel();
    // Whoever connected was told nothing.
    if (HasOverlappedIoCompleted(&ov)) {
        char buf[64];
        DWORD lidos = 0xDEAD;
        OVERLAPPED leitura{};
        leitura.hEvent = evento.get();
        // The event was set when the connection completed; the read needs it unset to wait for its
        // own end.
        ResetEvent(evento.get());
        BOOL ok = ReadFile(cano, buf, sizeof buf, &lidos, &leitura);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            // With no data within a second the read is cancelled. GetOverlappedResult then waits
            // until it has really ended, since leitura and buf are on the stack.
            if (WaitForSingleObject(evento.get(), 1000) != WAIT_OBJECT_0) CancelIoEx(cano, &leitura);
            ok = GetOverlappedResult(cano, &leitura, &lidos, TRUE);
        }
        // A client that connected and left without writing makes the read fail, which is the good
        // outcome here; a read that succeeds fails the test.
        if (ok) ADD_FAILURE() << "o cano alheio recebeu " << lidos << " bytes: " << std::string(buf, std::min<DWORD>(lidos, 64));
    }
    CancelIoEx(cano, &ov);
    EXPECT_NE(std::string::npos, registroDoPainel().find("que não é a barra de tarefas")) << registroDoPainel();
    EXPECT_EQ(0, vezes(registroDoPainel(), "enviado:")) << registroDoPainel();
}

TEST_F(Painel, AposReiniciarABarraAAparenciaVolta) {
    auto b = barra();
    EXPECT_EQ(0u, comando(L"--cor 0078d7")) << saidaDoComando_;
    EXPECT_TRUE(mostra(0xFF0078D7, 1)) << "a barra mostra " << visto();
    for (int n = 2; n <= 3; ++n) {
        SCOPED_TRACE("início " + std::to_string(n));
        auto r = lancar(L"barra-simulada.exe", L"--reiniciar");
        ASSERT_EQ(0u, r->esperar()) << r->textoDeErro;
        // vistoAposInicio forgets the fill at each start, so this passes when the colour has been
        // sent again to the new host, not on the strength of the earlier one.
        EXPECT_TRUE(mostra(0xFF0078D7, n)) << "depois do reinício a barra mostra " << visto() << "\n" << registroDoPainel();
        EXPECT_EQ(n, vezes(registroDoPainel(), "anexada ao processo")) << registroDoPainel();
    }
}

// A notification area of the test's: a "Shell_TrayWnd" whose thread counts the icon
// requests that reach it (WM_COPYDATA, as the shell gets them).
class AreaDeNotificacao {
public:
    // The thread owns the window and runs its messages, so requests are answered while the test
    // waits elsewhere. The constructor returns once pronta_ is set, or after 5 s with a failure
    // noted.
    AreaDeNotificacao() {
        thread_ = CreateThread(nullptr, 0, &AreaDeNotificacao::correr, this, 0, &id_);
        EXPECT_TRUE(apoio::esperarAte([this] { return pronta_.load(); }, 5000));
    }
    ~AreaDeNotificacao() {
        // WM_QUIT goes to the thread and not to the window. It ends the GetMessageW loop, after
        // which the thread destroys the window itself, as Windows lets just the creating thread
        // do.
        PostThreadMessageW(id_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, prazoMs);
        CloseHandle(thread_);
    }
    // Any type but NIM_ADD gives one joint count: changes and deletions are not told apart.
    int pedidos(DWORD tipo) const { return tipo == NIM_ADD ? acrescentados_.load() : outros_.load(); }
    HWND janela() const { return janela_; }

private:
    static LRESULT CALLBACK procedimento(HWND j, UINT m, WPARAM w, LPARAM l) {
        // Null for the messages that arrive during creation, before correr stores the pointer;
        // those get the default handling.
        auto* a = reinterpret_cast<AreaDeNotificacao*>(GetWindowLongPtrW(j, GWLP_USERDATA));
        if (m == WM_COPYDATA && a) {
            const auto* cd = reinterpret_cast<const COPYDATASTRUCT*>(l);
            (cd->dwData == NIM_ADD ? a->acrescentados_ : a->outros_)++;
            return TRUE;
        }
        return DefWindowProcW(j, m, w, l);
    }
    static DWORD WINAPI correr(void* p) {
        auto* a = static_cast<AreaDeNotificacao*>(p);
        WNDCLASSW c{};
        c.lpfnWndProc = procedimento;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"Shell_TrayWnd";
        RegisterClassW(&c);
        a->janela_ = CreateWindowExW(WS_EX_TOOLWINDOW, c.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     c.hInstance, nullptr);
        SetWindowLongPtrW(a->janela_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(a));
        MSG m;
        // Looking at the queue makes Windows create it, and PostThreadMessageW fails for a thread
        // without one. Hence this comes before pronta_.
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        a->pronta_ = true;
        while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
        DestroyWindow(a->janela_);
        UnregisterClassW(c.lpszClassName, c.hInstance);
        return 0;
    }
    HANDLE thread_ = nullptr;
    DWORD id_ = 0;
    HWND janela_ = nullptr;
    // Set by the thread after the window and the message queue exist, so whoever sees it true can
    // use both.
    std::atomic<bool> pronta_{false};
    std::atomic<int> acrescentados_{0}, outros_{0};
};

TEST_F(Painel, OIconeVoltaDepoisDeTaskbarCreated) {
    // Created before the panel starts, so that the first icon request finds a "Shell_TrayWnd" to
    // go to.
    AreaDeNotificacao area;
    auto p = residente();
    EXPECT_TRUE(apoio::esperarAte([&] { return area.pedidos(NIM_ADD) == 1; }, 5000)) << area.pedidos(NIM_ADD);
    EXPECT_TRUE(apoio::esperarAte([] { return vezes(registroDoPainel(), "ícone acrescentado") == 1; }, 5000))
        << registroDoPainel();
    // The shell restarted: its new notification area knows no icon.
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(apoio::esperarAte([&] { return area.pedidos(NIM_ADD) == 2; }, 5000)) << area.pedidos(NIM_ADD);
    EXPECT_TRUE(apoio::esperarAte([] { return vezes(registroDoPainel(), "ícone acrescentado") == 2; }, 5000))
        << registroDoPainel();
    // Sair takes it away.
    const int antes = area.pedidos(NIM_DELETE);
    EXPECT_EQ(0u, comando(L"--sair")) << saidaDoComando_;
    // Greater than, and not exactly one more, since this count takes in requests other than
    // NIM_DELETE.
    EXPECT_GT(area.pedidos(NIM_DELETE), antes);
}

}  // namespace
