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
#include "tests/programs/barra_de_teste_win.h"
#include "tests/programs/filho_win.h"

namespace {

using namespace filho;
using namespace barradeteste;
using linhadotempo::Evento;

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

// A window of the taskbar's class in this process, made after the simulated taskbar's (so
// it comes first in the windows' order), as a program that wants the attach would make it.
class Engodo {
public:
    Engodo() {
        WNDCLASSW c{};
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"Shell_TrayWnd";
        RegisterClassW(&c);  // registered by an earlier test already, maybe
        janela_ = CreateWindowExW(WS_EX_TOOLWINDOW, c.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  c.hInstance, nullptr);
    }
    ~Engodo() {
        if (janela_) DestroyWindow(janela_);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    HWND janela() const { return janela_; }

private:
    HWND janela_ = nullptr;
};

// Instances of the session's pipe served by this process, each waiting for a client, as a
// program of the same user may create them before or beside the component.
class Posseiro {
public:
    explicit Posseiro(int instancias) {
        const std::wstring nome = comum::canoDestaSessao();
        for (int i = 0; i < instancias; ++i) {
            auto x = std::make_unique<Instancia>();
            *x->cano.put() = CreateNamedPipeW(nome.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                              PIPE_UNLIMITED_INSTANCES, 0, 4096, 0, nullptr);
            EXPECT_NE(INVALID_HANDLE_VALUE, x->cano.get()) << "CreateNamedPipe: " << GetLastError();
            *x->evento.put() = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            x->ov.hEvent = x->evento.get();
            if (!ConnectNamedPipe(x->cano.get(), &x->ov)) {
                const DWORD e = GetLastError();
                EXPECT_TRUE(e == ERROR_IO_PENDING || e == ERROR_PIPE_CONNECTED) << "ConnectNamedPipe: " << e;
                if (e == ERROR_PIPE_CONNECTED) SetEvent(x->evento.get());
            }
            instancias_.push_back(std::move(x));
        }
    }
    ~Posseiro() {
        // A connect still pending is ended before its OVERLAPPED goes (bounded: a wait on an
        // I/O that never started would not end).
        for (auto& x : instancias_) {
            CancelIoEx(x->cano.get(), nullptr);
            WaitForSingleObject(x->evento.get(), 1000);
        }
    }
    // What the clients wrote to the instances they reached, read without waiting long.
    std::string recebido() {
        std::string r;
        for (auto& x : instancias_) {
            if (WaitForSingleObject(x->evento.get(), 0) != WAIT_OBJECT_0) continue;
            Handle evento(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            for (;;) {
                char buf[256];
                DWORD n = 0;
                OVERLAPPED ov{};
                ov.hEvent = evento.get();
                ResetEvent(ov.hEvent);
                if (!ReadFile(x->cano.get(), buf, sizeof buf, nullptr, &ov)) {
                    if (GetLastError() != ERROR_IO_PENDING) break;
                    if (WaitForSingleObject(ov.hEvent, 200) != WAIT_OBJECT_0) {
                        CancelIoEx(x->cano.get(), &ov);
                        WaitForSingleObject(ov.hEvent, 1000);
                        break;
                    }
                }
                if (!GetOverlappedResult(x->cano.get(), &ov, &n, FALSE) || n == 0) break;
                r.append(buf, n);
            }
        }
        return r;
    }

private:
    struct Instancia {
        Handle cano, evento;
        OVERLAPPED ov{};
    };
    std::vector<std::unique_ptr<Instancia>> instancias_;
};

int contar(const std::string& texto, const std::string& parte) {
    int n = 0;
    for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
    return n;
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

// A decoy window made after the taskbar's gets neither the attach nor the control messages:
// the taskbar is the window of the shell window's process, and the choice is said.
TEST_F(Anexar, UmaJanelaEngodoNaoLevaAAnexacaoNemOsPedidos) {
    auto b = barra();
    const DWORD barraPid = GetProcessId(b->processo.get());
    Engodo engodo;
    ASSERT_NE(nullptr, engodo.janela()) << GetLastError();
    DWORD concha = 0xDEAD;
    GetWindowThreadProcessId(GetShellWindow(), &concha);
    EXPECT_EQ(barraPid, concha) << "a barra simulada não é a janela da concha";

    auto a = lancar(L"ulo-anexar.exe", L"");
    EXPECT_EQ(0u, a->esperar()) << a->textoDeErro;
    EXPECT_NE(std::string::npos, a->textoDeErro.find("anexada ao processo " + std::to_string(barraPid) + ":"))
        << a->textoDeErro;
    EXPECT_NE(std::string::npos, a->textoDeErro.find("2 janelas Shell_TrayWnd")) << a->textoDeErro;
    EXPECT_NE(std::string::npos, a->textoDeErro.find("dono da janela da concha")) << a->textoDeErro;

    // --parar reaches the taskbar, not the decoy.
    auto p = lancar(L"barra-simulada.exe", L"--parar");
    EXPECT_EQ(0u, p->esperar()) << p->textoDeErro;
    EXPECT_EQ(0u, b->esperar()) << "a barra simulada não parou: " << b->textoDeErro;
}

// A process of the same user serves the session's pipe before the component is there, and
// more of it once the component is: the controller names it and attaches anyway, and a
// client that meets it names it too and goes on to the taskbar's instance.
TEST_F(Anexar, UmPosseiroDoCanoNaoImpedeAAnexacaoNemRecebeACor) {
    auto b = barra();
    const DWORD barraPid = GetProcessId(b->processo.get());
    Posseiro antes(2);
    const std::string alheio = "é servido pelo processo " + std::to_string(GetCurrentProcessId()) +
                               ", que não é a barra de tarefas";

    auto a = lancar(L"ulo-anexar.exe", L"");
    EXPECT_EQ(0u, a->esperar()) << a->textoDeErro;
    EXPECT_NE(std::string::npos, a->textoDeErro.find(alheio)) << a->textoDeErro;
    EXPECT_NE(std::string::npos, a->textoDeErro.find("anexada ao processo " + std::to_string(barraPid) + ":"))
        << a->textoDeErro;
    EXPECT_TRUE(b->esperarTexto("pedido de anexar")) << b->textoDeErro;

    // More of it beside the component: the component's instance that waited before them is
    // taken by a client of ours, so that its next one comes after them.
    Posseiro depois(2);
    {
        Handle sonda(CreateFileW(comum::canoDestaSessao().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ULONG servidor = 0xDEAD;
        GetNamedPipeServerProcessId(sonda.get(), &servidor);
        EXPECT_EQ(barraPid, servidor) << "a sonda não chegou ao componente";
    }
    auto c = lancar(L"ulo-cor.exe", L"0078d7");
    std::string visto;
    EXPECT_TRUE(mostra(0xFF0078D7, 1, 1, visto)) << "a barra mostra " << visto << "; ulo-cor: " << c->textoDeErro;
    EXPECT_TRUE(c->esperarTexto("a segurar")) << c->textoDeErro;
    EXPECT_NE(std::string::npos, c->textoDeErro.find(alheio)) << c->textoDeErro;
    EXPECT_EQ("", antes.recebido() + depois.recebido());
    c->entrada.fechar();
    EXPECT_EQ(0u, c->esperar()) << c->textoDeErro;
}

// A process that joins the live component's pipe keeps the name alive while the taskbar
// restarts: the keeping controller still attaches the new taskbar, and the holding client
// sends its colour there, not to it.
TEST_F(Anexar, UmPosseiroNoReinicioNaoFicaComACorNemImpedeAAnexacao) {
    auto b = barra();
    auto a = lancar(L"ulo-anexar.exe", L"--manter");
    ASSERT_TRUE(a->esperarTexto("anexada ao processo")) << a->textoDeErro;
    auto c = lancar(L"ulo-cor.exe", L"0078d7");
    std::string visto;
    ASSERT_TRUE(mostra(0xFF0078D7, 1, 1, visto)) << "antes de reiniciar a barra mostra " << visto;
    Posseiro posseiro(2);

    auto r = lancar(L"barra-simulada.exe", L"--reiniciar");
    ASSERT_EQ(0u, r->esperar()) << r->textoDeErro;
    EXPECT_TRUE(a->esperarTexto("anexada ao processo", 2)) << a->textoDeErro;
    EXPECT_TRUE(c->esperarTexto("religado")) << c->textoDeErro;
    EXPECT_TRUE(mostra(0xFF0078D7, 2, 1, visto)) << "depois do reinício a barra mostra " << visto
                                                 << "; ulo-cor: " << c->textoDeErro;
    // The controller met the squatter's instances free (named) or already used by the client
    // (all busy): either way it said why it attached.
    const std::string alheio = "é servido pelo processo " + std::to_string(GetCurrentProcessId());
    EXPECT_TRUE(a->textoDeErro.find(alheio) != std::string::npos ||
                a->textoDeErro.find("estão ocupadas e não sei quem as serve; anexo na mesma") != std::string::npos)
        << a->textoDeErro;
    EXPECT_NE(std::string::npos, c->textoDeErro.find(alheio)) << c->textoDeErro;
    EXPECT_EQ("", posseiro.recebido());
    c->entrada.fechar();
    EXPECT_EQ(0u, c->esperar()) << c->textoDeErro;
}

// Two controllers started at the same moment: one attaches, the other finds it attached.
// Three rounds, each with a new taskbar.
TEST_F(Anexar, DoisControladoresAoMesmoTempoAnexamUmaVez) {
    for (int volta = 1; volta <= 3; ++volta) {
        SCOPED_TRACE("volta " + std::to_string(volta));
        ASSERT_TRUE(pararBarras());
        auto b = barra();
        auto x = lancar(L"ulo-anexar.exe", L"", {}, {}, false, true);
        auto y = lancar(L"ulo-anexar.exe", L"", {}, {}, false, true);
        ResumeThread(x->thread.get());
        ResumeThread(y->thread.get());
        EXPECT_EQ(0u, x->esperar()) << x->textoDeErro;
        EXPECT_EQ(0u, y->esperar()) << y->textoDeErro;
        const std::string ambos = x->textoDeErro + y->textoDeErro;
        EXPECT_EQ(1, contar(ambos, "anexada ao processo")) << ambos;
        EXPECT_EQ(1, contar(ambos, "já anexada")) << ambos;
        EXPECT_TRUE(b->esperarTexto("pedido de anexar")) << b->textoDeErro;
        EXPECT_FALSE(b->esperarTexto("pedido de anexar", 2, 500)) << b->textoDeErro;
    }
}

}  // namespace
