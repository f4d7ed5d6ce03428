/*
 * Serves one Anexador whose entry point preparar looks up once and the attach calls reuse. Both
 * anexar, which runs once, and manter, which loops until the stop event, find the taskbar's
 * process with barraDaSessao and hand it to anexarA. There a session mutex covers the check for a
 * pipe already served, the attach call and the wait for the pipe to appear. Without a successful
 * preparar, anexarA returns SemFuncao before doing anything. The stop handle is passed to the
 * waits on the mutex and on the pipe, so one event ends them.
 */
#include "programs/comum/anexacao_win.h"

#include <cstdio>

#include "common/handle_win.h"
#include "programs/comum/barra_win.h"
#include "programs/comum/ligacao_win.h"
#include "programs/comum/sistema_win.h"

namespace comum {

const wchar_t* const nomeDaTravaDeAnexar = L"Local\\ulo-barra-anexar";

namespace {

// The component's class.
constexpr CLSID classeDoComponente = {0x6b0c8a52, 0x3e1d, 0x4f7a, {0x9c, 0x55, 0x2d, 0x7e, 0x91, 0xb4, 0xa0, 0xc3}};
const wchar_t* const pontoFinal = L"VisualDiagConnection1";
// How long a controller waits for another one's attach to end.
constexpr DWORD prazoDaTravaMs = 30000;

using Inicializar = HRESULT(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, CLSID, LPCWSTR);

// The buffer needs eleven characters with the terminator; E_ACCESSDENIED, for instance, gives
// "0x80070005".
std::string hex(HRESULT hr) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%08lX", static_cast<unsigned long>(hr));
    return s;
}

std::wstring pastaDoSistema() {
    wchar_t s[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(s, MAX_PATH);
    // On success n is the length without the terminator; a buffer too small gives the size needed
    // instead, which the upper bound rejects.
    return n > 0 && n < MAX_PATH ? std::wstring(s, n) : std::wstring(L"C:\\Windows\\System32");
}

// A relative path would be resolved against the current folder of whichever process uses it, and
// the taskbar's is not ours, so it is made absolute here. If the system cannot expand it, the text
// comes back as given.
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

// Holds the session's attach object; released when it goes.
class Trava {
public:
    // Waits for it (bounded) or for the stop event.
    Trava(HANDLE parar) : m_(CreateMutexW(nullptr, FALSE, nomeDaTravaDeAnexar)) {
        if (!m_) return;  // no object, no exclusion: go on as before rather than never attach
        HANDLE eventos[2] = {m_.get(), parar};
        const DWORD r = WaitForMultipleObjects(parar ? 2 : 1, eventos, FALSE, prazoDaTravaMs);
        // An abandoned mutex is owned too: its last holder ended without releasing it. After a
        // timeout both flags stay false, so the caller goes on without the lock.
        tida_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0;
        parada_ = parar && r == WAIT_OBJECT_0 + 1;
    }
    ~Trava() {
        // Only the thread that owns a mutex can release it, so a Trava must be destroyed on the
        // thread that made it. Releasing without ownership is avoided through tida_.
        if (tida_) ReleaseMutex(m_.get());
    }
    bool parada() const { return parada_; }

private:
    Handle m_;
    bool tida_ = false, parada_ = false;
};

}  // namespace

// The DLL's path is made absolute, while a given diagnostics path is kept as it is. The stop
// handle is borrowed: it must outlive this object, which does not close it.
Anexador::Anexador(std::wstring dll, std::wstring diagnostico, HANDLE parar, Dizer dizer)
    : dll_(caminhoCompleto(dll.empty() ? aoLadoDoPrograma(L"ulo-barra.dll") : dll)),
      // Learn documents the third argument only as "the path to XamlDiagnostics.dll".
      diagnostico_(diagnostico.empty() ? pastaDoSistema() + L"\\XamlDiagnostics.dll" : diagnostico),
      parar_(parar),
      dizer_(std::move(dizer)) {}

ResultadoDaAnexacao Anexador::preparar() {
    if (inicializar_) return ResultadoDaAnexacao::Anexada;
    // Only the system folder: never this program's folder nor the current one.
    HMODULE xaml = LoadLibraryExW(L"Windows.UI.Xaml.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!xaml) {
        dizer("não há Windows.UI.Xaml.dll na pasta do sistema (erro " + std::to_string(GetLastError()) + ")");
        return ResultadoDaAnexacao::SemFuncao;
    }
    // The module is not freed afterwards, because the pointer kept here is called later, on each
    // attach.
    inicializar_ = reinterpret_cast<void*>(GetProcAddress(xaml, "InitializeXamlDiagnosticsEx"));
    if (!inicializar_) {
        dizer("Windows.UI.Xaml.dll não tem InitializeXamlDiagnosticsEx (precisa do Windows 10 1703 ou mais novo)");
        return ResultadoDaAnexacao::SemFuncao;
    }
    return ResultadoDaAnexacao::Anexada;
}

ResultadoDaAnexacao Anexador::anexar() {
    const Barra b = barraDaSessao();
    if (!b.porque.empty()) dizer(b.porque);
    if (b.processo == 0) {
        dizer("não há barra de tarefas: nenhuma janela Shell_TrayWnd nesta sessão");
        return ResultadoDaAnexacao::SemBarra;
    }
    return anexarA(b.processo);
}

// Order matters: lock, look for a pipe already served, check the DLL, attach, then wait for the
// pipe. The lock is held until the return, so a second controller waiting for it finds the
// finished result and answers JaAnexada.
ResultadoDaAnexacao Anexador::anexarA(DWORD processo) {
    if (!inicializar_) return ResultadoDaAnexacao::SemFuncao;
    const std::wstring nome = canoDestaSessao();
    const std::string cano = utf8(nome);
    const std::string alvo = "processo " + std::to_string(processo);
    // "Is it attached already" and the attach are one step for the whole session.
    Trava trava(parar_);
    if (trava.parada()) return ResultadoDaAnexacao::Parada;
    {
        // This connection lives only in this block, so it is gone before the attach and the later
        // wait opens its own.
        Ligacao l(nome, parar_, dizer_);
        Abertura a = l.tentar();
        // Busy may be momentary, so up to a second is given for an instance to come free, followed
        // by one more try.
        if (a == Abertura::Ocupado && WaitNamedPipeW(nome.c_str(), 1000)) a = l.tentar();
        if (a == Abertura::Aberto) {
            dizer("já anexada: o componente está à escuta em " + cano + " (barra no " + alvo + "); nada a fazer");
            return ResultadoDaAnexacao::JaAnexada;
        }
        // Another process's pipe was named by the try; a pipe whose instances all stay busy
        // tells nobody who serves it. The attach goes on in both cases.
        if (a == Abertura::Ocupado)
            dizer("todas as instâncias de " + cano + " estão ocupadas e não sei quem as serve; anexo na mesma");
    }
    // Checked before the call so that a missing file gets its own result instead of a general
    // failure. A folder with that name counts as missing.
    const DWORD a = GetFileAttributesW(dll_.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) {
        dizer("a DLL não existe: " + utf8(dll_));
        return ResultadoDaAnexacao::SemDll;
    }
    criarPastaDoAplicativo();
    const HRESULT hr = reinterpret_cast<Inicializar>(inicializar_)(pontoFinal, processo, diagnostico_.c_str(),
                                                                   dll_.c_str(), classeDoComponente, L"");
    if (hr == E_ACCESSDENIED) {
        dizer("acesso negado ao " + alvo + " (" + hex(hr) +
              "): a barra corre noutro nível de integridade; corra ulo-anexar ao mesmo nível que ela");
        return ResultadoDaAnexacao::SemAcesso;
    }
    if (FAILED(hr)) {
        dizer("InitializeXamlDiagnosticsEx falhou para o " + alvo + ": " + codigoExplicado(hr));
        return ResultadoDaAnexacao::Falhou;
    }
    // Attached once the taskbar's own process serves the pipe.
    Ligacao l(nome, parar_, dizer_);
    // The limit is tested after a try, so at least one is made even if the time is already up;
    // with 5000 ms and 20 ms pauses there are at most about 250.
    const ULONGLONG limite = GetTickCount64() + prazoDoCanoMs;
    for (;;) {
        const Abertura r = l.tentar();
        if (r == Abertura::Aberto) break;
        if (GetTickCount64() >= limite) {
            // Busy at the limit means some server exists but cannot be identified. It counts as
            // attached, which keeps manter from attaching again to the same process.
            if (r == Abertura::Ocupado) {
                dizer("anexada ao " + alvo + "; todas as instâncias de " + cano +
                      " estão ocupadas, por isso não sei se a barra já está à escuta");
                return ResultadoDaAnexacao::Anexada;
            }
            dizer("anexada ao " + alvo + ", mas a barra não está à escuta em " + cano + " após " +
                  std::to_string(prazoDoCanoMs / 1000) + " s");
            return ResultadoDaAnexacao::SemCano;
        }
        // With no stop event the comma expression sleeps and yields false, so the loop simply goes
        // on.
        if (parar_ ? WaitForSingleObject(parar_, 20) == WAIT_OBJECT_0 : (Sleep(20), false))
            return ResultadoDaAnexacao::Parada;
    }
    dizer("anexada ao " + alvo + ": à escuta em " + cano);
    return ResultadoDaAnexacao::Anexada;
}

namespace {

// Shared between manter, which owns it on its stack, and the window procedure, which reaches it
// through the window's user data.
struct Escuta {
    UINT mensagem = 0;
    bool recriada = false;
};

LRESULT CALLBACK procedimento(HWND janela, UINT mensagem, WPARAM w, LPARAM l) {
    auto* e = reinterpret_cast<Escuta*>(GetWindowLongPtrW(janela, GWLP_USERDATA));
    // Messages sent during CreateWindowExW arrive before the user data is set, hence the null
    // test. A failed registration leaves the number 0, which is also WM_NULL and must not count as
    // the broadcast.
    if (e && e->mensagem != 0 && mensagem == e->mensagem) {
        e->recriada = true;
        return 0;
    }
    return DefWindowProcW(janela, mensagem, w, l);
}

}  // namespace

void Anexador::manter(AoAnexar aoAnexar) {
    Escuta escuta;
    escuta.mensagem = RegisterWindowMessageW(L"TaskbarCreated");
    WNDCLASSW c{};
    c.lpfnWndProc = procedimento;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"UloAnexar";
    RegisterClassW(&c);  // a second Anexador finds it registered
    // A top-level window (never shown): message-only windows hear no broadcasts.
    HWND janela = CreateWindowExW(WS_EX_TOOLWINDOW, c.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  c.hInstance, nullptr);
    if (janela) SetWindowLongPtrW(janela, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&escuta));
    else
        dizer("sem janela para ouvir \"TaskbarCreated\" (erro " + std::to_string(GetLastError()) +
              "); a barra é procurada a cada " + std::to_string(passoDaBarraMs) + " ms");
    DWORD anexado = 0;  // the host attached last
    ULONGLONG proximaTentativa = 0;
    bool disseQueEspera = false;
    std::string porqueDito;
    for (;;) {
        const Barra b = barraDaSessao();
        // The choice is made again on each turn, so its reason is said only when it differs from
        // the last one.
        if (!b.porque.empty() && b.porque != porqueDito) dizer(b.porque);
        porqueDito = b.porque;
        if (escuta.recriada) {
            escuta.recriada = false;
            proximaTentativa = 0;
            // Forgetting the process lets the test below pass again. If the component still serves
            // its pipe, anexarA answers JaAnexada and nothing is loaded twice.
            if (b.processo == anexado) anexado = 0;  // a new taskbar in the same process: look again
        }
        if (b.processo == 0 && !disseQueEspera) {
            dizer("à espera da barra de tarefas (janela Shell_TrayWnd)");
            disseQueEspera = true;
        }
        // A process is tried when it differs from the last one attached and the pause after a
        // failure is over: a failure at 10000 ms is retried from 12000 ms.
        if (b.processo != 0 && b.processo != anexado && GetTickCount64() >= proximaTentativa) {
            disseQueEspera = false;
            const ResultadoDaAnexacao r = anexarA(b.processo);
            if (r == ResultadoDaAnexacao::Parada) break;
            if (aoAnexar) aoAnexar(r, b.processo);
            // A component that was loaded but serves no pipe is not loaded a second time.
            if (r == ResultadoDaAnexacao::Anexada || r == ResultadoDaAnexacao::JaAnexada ||
                r == ResultadoDaAnexacao::SemCano)
                anexado = b.processo;
            else proximaTentativa = GetTickCount64() + pausaAposFalhaMs;
        }
        const DWORD n = parar_ ? 1 : 0;
        // With no event n is 0 and a message itself returns WAIT_OBJECT_0, so n must be tested
        // too, or the first message would end the loop.
        if (MsgWaitForMultipleObjects(n, &parar_, FALSE, passoDaBarraMs, QS_ALLINPUT) == WAIT_OBJECT_0 && n) break;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        if (parar_ && WaitForSingleObject(parar_, 0) == WAIT_OBJECT_0) break;
    }
    // The window holds a pointer to the local escuta, so it must be gone before this function
    // returns.
    if (janela) DestroyWindow(janela);
}

}  // namespace comum
