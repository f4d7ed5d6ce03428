// ulo-anexar: has ulo-barra.dll attached to the process that hosts the taskbar, through the
// XAML diagnostics attach of the system's Windows.UI.Xaml.dll. With --manter it stays and
// attaches again whenever the taskbar's host restarts.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "programs/comum/sistema_win.h"
#include "programs/ulo-anexar/opcoes.h"
#include "programs/comum/terminal.h"

namespace {

using comum::larga;
using comum::utf8;

// Exit codes.
constexpr int saidaOk = 0;           // attached, or already attached
constexpr int saidaFalha = 1;        // the attach failed (its code is shown)
constexpr int saidaUso = 2;          // bad arguments
constexpr int saidaSemBarra = 10;    // no "Shell_TrayWnd" window
constexpr int saidaSemFuncao = 11;   // no Windows.UI.Xaml.dll in the system folder, or no entry point in it
constexpr int saidaSemAcesso = 12;   // access denied: the host runs at another integrity level
constexpr int saidaSemDll = 13;      // ulo-barra.dll is not there

// The component's class.
constexpr CLSID classeDoComponente = {0x6b0c8a52, 0x3e1d, 0x4f7a, {0x9c, 0x55, 0x2d, 0x7e, 0x91, 0xb4, 0xa0, 0xc3}};
const wchar_t* const pontoFinal = L"VisualDiagConnection1";
// How long the component's pipe may take to appear after an attach.
constexpr DWORD prazoDoCanoMs = 5000;
// --manter: how often the taskbar's window is looked for, and the pause after a failed attach.
constexpr DWORD passoMs = 250;
constexpr ULONGLONG pausaAposFalhaMs = 2000;

using Inicializar = HRESULT(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, CLSID, LPCWSTR);

// Set by Ctrl-C, Ctrl-Break or the console closing; the main thread then leaves.
HANDLE eventoParar = nullptr;

void dizer(const std::string& texto) {
    comum::imprimir(comum::Fluxo::Erro, "ulo-anexar: %s\n", texto.c_str());
}

std::string hex(HRESULT hr) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%08lX", static_cast<unsigned long>(hr));
    return s;
}

struct Opcoes {
    bool manter = false;
    std::wstring dll, diagnostico;
};

std::wstring pastaDoSistema() {
    wchar_t s[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(s, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(s, n) : std::wstring(L"C:\\Windows\\System32");
}

std::wstring caminhoCompleto(const std::wstring& c) {
    std::wstring r(32768, L'\0');
    const DWORD n = GetFullPathNameW(c.c_str(), DWORD(r.size()), r.data(), nullptr);
    if (n == 0 || n >= r.size()) return c;
    r.resize(n);
    return r;
}

std::wstring aoLadoDoPrograma(const wchar_t* nome) {
    std::wstring c(32768, L'\0');
    c.resize(GetModuleFileNameW(nullptr, c.data(), DWORD(c.size())));
    return c.substr(0, c.find_last_of(L"\\/") + 1) + nome;
}

std::optional<Opcoes> interpretar(const std::vector<std::string>& args, bool& pediuAjuda) {
    const uloanexar::InterpretacaoDasOpcoes in = uloanexar::interpretarOpcoes(args);
    if (!in.opcoes) {
        dizer(in.erro);
        return std::nullopt;
    }
    pediuAjuda = in.opcoes->ajuda;
    Opcoes o;
    o.manter = in.opcoes->manter;
    o.dll = caminhoCompleto(in.opcoes->dll.empty() ? aoLadoDoPrograma(L"ulo-barra.dll") : larga(in.opcoes->dll));
    // Learn documents the third argument only as "the path to XamlDiagnostics.dll".
    o.diagnostico = in.opcoes->diagnostico.empty() ? pastaDoSistema() + L"\\XamlDiagnostics.dll" : larga(in.opcoes->diagnostico);
    return o;
}

// The component's pipe has an instance (free or busy).
bool canoExiste(const std::wstring& nome) {
    if (WaitNamedPipeW(nome.c_str(), 1)) return true;
    return GetLastError() == ERROR_SEM_TIMEOUT;
}

bool esperarCano(const std::wstring& nome, DWORD prazo) {
    const ULONGLONG limite = GetTickCount64() + prazo;
    for (;;) {
        if (canoExiste(nome)) return true;
        if (GetTickCount64() >= limite) return false;
        Sleep(20);
    }
}

// The owner of the taskbar's window; 0 when there is none.
DWORD processoDaBarra() {
    HWND janela = FindWindowW(L"Shell_TrayWnd", nullptr);
    DWORD processo = 0;
    if (janela) GetWindowThreadProcessId(janela, &processo);
    return processo;
}

// One attach to `processo`; its exit code, having said what happened.
int anexar(Inicializar inicializar, const Opcoes& o, DWORD processo) {
    const std::wstring cano = comum::canoDestaSessao();
    if (canoExiste(cano)) {
        dizer("já anexada: o componente está à escuta em " + utf8(cano) + " (barra no processo " +
              std::to_string(processo) + "); nada a fazer");
        return saidaOk;
    }
    const DWORD a = GetFileAttributesW(o.dll.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) {
        dizer("a DLL não existe: " + utf8(o.dll));
        return saidaSemDll;
    }
    comum::criarPastaDoAplicativo();
    const HRESULT hr =
        inicializar(pontoFinal, processo, o.diagnostico.c_str(), o.dll.c_str(), classeDoComponente, L"");
    if (hr == E_ACCESSDENIED) {
        dizer("acesso negado ao processo " + std::to_string(processo) + " (" + hex(hr) +
              "): a barra corre noutro nível de integridade; corra ulo-anexar ao mesmo nível que ela");
        return saidaSemAcesso;
    }
    if (FAILED(hr)) {
        dizer("InitializeXamlDiagnosticsEx falhou para o processo " + std::to_string(processo) + ": " + comum::codigoExplicado(hr));
        return saidaFalha;
    }
    if (!esperarCano(cano, prazoDoCanoMs)) {
        dizer("anexada ao processo " + std::to_string(processo) + ", mas ninguém está à escuta em " + utf8(cano) +
              " após " + std::to_string(prazoDoCanoMs / 1000) + " s");
        return saidaFalha;
    }
    dizer("anexada ao processo " + std::to_string(processo) + ": à escuta em " + utf8(cano));
    return saidaOk;
}

UINT mensagemTaskbarCreated = 0;
bool barraRecriada = false;

LRESULT CALLBACK procedimento(HWND janela, UINT mensagem, WPARAM w, LPARAM l) {
    if (mensagem == mensagemTaskbarCreated && mensagemTaskbarCreated != 0) {
        barraRecriada = true;
        return 0;
    }
    return DefWindowProcW(janela, mensagem, w, l);
}

// --manter: attaches to every new owner of the taskbar's window, told by "TaskbarCreated"
// (which the shell broadcasts to top-level windows when it starts) or seen on the next look.
int manter(Inicializar inicializar, const Opcoes& o) {
    mensagemTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    WNDCLASSW c{};
    c.lpfnWndProc = procedimento;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"UloAnexar";
    RegisterClassW(&c);
    // A top-level window (never shown): message-only windows hear no broadcasts.
    HWND janela = CreateWindowExW(WS_EX_TOOLWINDOW, c.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  c.hInstance, nullptr);
    if (!janela) dizer("sem janela para ouvir \"TaskbarCreated\" (erro " + std::to_string(GetLastError()) +
                       "); a barra é procurada a cada " + std::to_string(passoMs) + " ms");
    DWORD anexado = 0;  // the host attached last
    ULONGLONG proximaTentativa = 0;
    bool disseQueEspera = false;
    for (;;) {
        const DWORD processo = processoDaBarra();
        if (barraRecriada) {
            barraRecriada = false;
            proximaTentativa = 0;
            if (processo == anexado) anexado = 0;  // a new taskbar in the same process: look again
        }
        if (processo == 0 && !disseQueEspera) {
            dizer("à espera da barra de tarefas (janela Shell_TrayWnd)");
            disseQueEspera = true;
        }
        if (processo != 0 && processo != anexado && GetTickCount64() >= proximaTentativa) {
            disseQueEspera = false;
            const int r = anexar(inicializar, o, processo);
            if (r == saidaOk) anexado = processo;
            else proximaTentativa = GetTickCount64() + pausaAposFalhaMs;
        }
        if (MsgWaitForMultipleObjects(1, &eventoParar, FALSE, passoMs, QS_ALLINPUT) == WAIT_OBJECT_0) break;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        if (WaitForSingleObject(eventoParar, 0) == WAIT_OBJECT_0) break;
    }
    if (janela) DestroyWindow(janela);
    dizer("termina");
    return saidaOk;
}

int principal(const Opcoes& o) {
    // Only the system folder: never this program's folder nor the current one.
    HMODULE xaml = LoadLibraryExW(L"Windows.UI.Xaml.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!xaml) {
        dizer("não há Windows.UI.Xaml.dll na pasta do sistema (erro " + std::to_string(GetLastError()) + ")");
        return saidaSemFuncao;
    }
    auto inicializar =
        reinterpret_cast<Inicializar>(reinterpret_cast<void*>(GetProcAddress(xaml, "InitializeXamlDiagnosticsEx")));
    if (!inicializar) {
        dizer("Windows.UI.Xaml.dll não tem InitializeXamlDiagnosticsEx (precisa do Windows 10 1703 ou mais novo)");
        return saidaSemFuncao;
    }
    if (o.manter) return manter(inicializar, o);
    const DWORD processo = processoDaBarra();
    if (processo == 0) {
        dizer("não há barra de tarefas: nenhuma janela Shell_TrayWnd nesta sessão");
        return saidaSemBarra;
    }
    return anexar(inicializar, o, processo);
}

}  // namespace

int main() {
    bool pediuAjuda = false;
    const std::optional<Opcoes> o = interpretar(comum::argumentos(), pediuAjuda);
    if (!o) {
        comum::escrever(comum::Fluxo::Erro, "use ulo-anexar --help para ver as opções\n");
        return saidaUso;
    }
    if (pediuAjuda) {
        comum::escrever(comum::Fluxo::Saida, uloanexar::ajuda());
        return saidaOk;
    }
    eventoParar = comum::eventoDeParagem();
    const int r = principal(*o);
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(r));
}
