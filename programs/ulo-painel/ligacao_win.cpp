/*
 * Attaches ulo-barra.dll to the taskbar's process through XAML diagnostics and tells it over a
 * named pipe which look to show. One thread does this in ciclo(): it takes the newest wish left by
 * querer(), attaches if need be, opens the pipe, checks who serves it and writes the line. trava_
 * covers the wish, the counters and the state text; the pipe, enviada_ and anexado_ are that
 * thread's own. The thread works on the object itself, so terminar() must come before the object
 * goes.
 */
#include "programs/ulo-painel/ligacao_win.h"

#include <atomic>
#include <condition_variable>

#include "programs/comum/sistema_win.h"
#include "programs/ulo-painel/arquivo_win.h"

namespace painel {

namespace {

using comum::utf8;

// A failed attach or connection is tried again after this pause (or at once when the shell
// says a taskbar was created).
constexpr ULONGLONG pausaAposFalhaMs = 2000;
// How long the component's pipe may take to appear after an attach, and all its instances
// may stay busy.
constexpr ULONGLONG prazoDoCanoMs = 5000;
constexpr DWORD prazoOcupadoMs = 2000;

// XAML diagnostics creates the object of this class from the DLL, so ulo-barra.dll must answer to
// the same value.
constexpr CLSID classeDoComponente = {0x6b0c8a52, 0x3e1d, 0x4f7a, {0x9c, 0x55, 0x2d, 0x7e, 0x91, 0xb4, 0xa0, 0xc3}};
using Inicializar = HRESULT(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, CLSID, LPCWSTR);

std::condition_variable mudou;  // mostrado_ moved; with Ligacao::trava_
std::atomic<bool> novaBarra{false};

DWORD processoDaBarra() {
    HWND janela = FindWindowW(L"Shell_TrayWnd", nullptr);
    DWORD processo = 0;
    if (janela) GetWindowThreadProcessId(janela, &processo);
    return processo;
}

// Asks without connecting, so no instance is taken. A timeout also means yes: the pipe is there
// but its instances are busy. Other errors count as no.
bool canoExiste(const std::wstring& nome) { return WaitNamedPipeW(nome.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT; }

std::wstring pastaDoSistema() {
    wchar_t s[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(s, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(s, n) : std::wstring(L"C:\\Windows\\System32");
}

std::wstring aoLadoDoPrograma(const wchar_t* nome) {
    std::wstring c(32768, L'\0');
    c.resize(GetModuleFileNameW(nullptr, c.data(), DWORD(c.size())));
    // Keeps the path up to its last separator, then adds nome. With no separator, npos + 1 is 0
    // and nome stands alone.
    return c.substr(0, c.find_last_of(L"\\/") + 1) + nome;
}

// One attach to `processo`; "" or what failed.
std::string anexar(DWORD processo, HANDLE parar) {
    // Looked up at the first attach and kept, a null result too, for as long as the program runs.
    // The library is not released, since the pointer leads into it.
    static Inicializar inicializar = [] {
        HMODULE xaml = LoadLibraryExW(L"Windows.UI.Xaml.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return xaml ? reinterpret_cast<Inicializar>(reinterpret_cast<void*>(GetProcAddress(xaml, "InitializeXamlDiagnosticsEx")))
                    : nullptr;
    }();
    if (!inicializar) return "o Windows.UI.Xaml.dll da pasta do sistema não tem InitializeXamlDiagnosticsEx (precisa do Windows 10 1703 ou mais novo)";
    const std::wstring dll = aoLadoDoPrograma(L"ulo-barra.dll");
    const DWORD a = GetFileAttributesW(dll.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return "a DLL não existe: " + utf8(dll);
    comum::criarPastaDoAplicativo();
    const std::wstring diagnostico = pastaDoSistema() + L"\\XamlDiagnostics.dll";
    // Success here does not yet mean that the component is listening, so the loop below waits for
    // its pipe.
    const HRESULT hr = inicializar(L"VisualDiagConnection1", processo, diagnostico.c_str(), dll.c_str(), classeDoComponente, L"");
    if (FAILED(hr))
        return "InitializeXamlDiagnosticsEx falhou para o processo " + std::to_string(processo) + ": " + comum::codigoExplicado(hr);
    const std::wstring cano = comum::canoDestaSessao();
    const ULONGLONG limite = GetTickCount64() + prazoDoCanoMs;
    while (!canoExiste(cano)) {
        if (GetTickCount64() >= limite)
            return "anexada ao processo " + std::to_string(processo) + ", mas ninguém está à escuta em " + utf8(cano);
        // The 20 ms pause is a wait on parar, so that stopping does not have to sit out the whole
        // prazoDoCanoMs.
        if (WaitForSingleObject(parar, 20) == WAIT_OBJECT_0) return "a terminar";
    }
    registrar("anexada ao processo " + std::to_string(processo));
    return {};
}

}  // namespace

Ligacao::Ligacao(HWND janela, UINT mensagem)
    : janela_(janela),
      mensagem_(mensagem),
      acordar_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      parar_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

bool Ligacao::iniciar() {
    thread_.reset(CreateThread(nullptr, 0, &Ligacao::correr, this, 0, nullptr));
    return thread_.valido();
}

DWORD WINAPI Ligacao::correr(void* p) {
    static_cast<Ligacao*>(p)->ciclo();
    return 0;
}

std::uint64_t Ligacao::querer(const Aparencia& a) {
    std::uint64_t n;
    {
        std::lock_guard<std::mutex> g(trava_);
        desejada_ = a;
        n = ++pedido_;
    }
    SetEvent(acordar_.get());
    return n;
}

// Waits on the counters, not on one particular look: wish 4 is satisfied by mostrado_ = 6, the
// newer look having replaced it. A failure or a timeout gives false.
bool Ligacao::esperarEntrega(std::uint64_t n, DWORD prazoMs) {
    std::unique_lock<std::mutex> g(trava_);
    mudou.wait_for(g, std::chrono::milliseconds(prazoMs), [&] { return mostrado_ >= n || falhado_ >= n; });
    return mostrado_ >= n;
}

void Ligacao::barraCriada() {
    novaBarra = true;
    SetEvent(acordar_.get());
}

void Ligacao::terminar(DWORD prazoMs) {
    SetEvent(parar_.get());
    if (!thread_) return;
    // Two waits of prazoMs at most: the first lets the thread send its last "normal", the second
    // lets it finish after the cancelled call.
    if (WaitForSingleObject(thread_.get(), prazoMs) == WAIT_TIMEOUT) {
        // A write the component does not take: given up.
        CancelSynchronousIo(thread_.get());
        WaitForSingleObject(thread_.get(), prazoMs);
    }
}

std::string Ligacao::estado() const {
    std::lock_guard<std::mutex> g(trava_);
    return estado_;
}

void Ligacao::mudarEstado(const std::string& e) {
    {
        std::lock_guard<std::mutex> g(trava_);
        if (estado_ == e) return;
        estado_ = e;
    }
    registrar(e);
    PostMessageW(janela_, mensagem_, 0, 0);
}

bool Ligacao::enviar(const Aparencia& a) {
    const std::string linha = linhaDaAparencia(a);
    DWORD escritos = 0;
    // Part of a line counts as a failure: ciclo() then closes the connection and does not send the
    // rest.
    if (!WriteFile(cano_.get(), linha.data(), DWORD(linha.size()), &escritos, nullptr) || escritos != linha.size()) {
        registrar("a ligação ao componente caiu ao enviar (erro " + std::to_string(GetLastError()) + ")");
        return false;
    }
    registrar("enviado: " + linha.substr(0, linha.size() - 1));
    enviada_ = a;
    enviouAlgo_ = true;
    return true;
}

// enviada_ goes back to Normal with the connection, so a colour still wanted differs from it and
// is sent on the next one.
void Ligacao::fechar() {
    cano_.reset();
    servidor_.reset();
    enviouAlgo_ = false;
    enviada_ = normal();
}

void Ligacao::ciclo() {
    const std::wstring nome = comum::canoDestaSessao();
    ULONGLONG proximaTentativa = 0;
    auto esperar = [&](DWORD prazo, HANDLE tambem = nullptr) {
        // Index 2 can only be the serving process. Stop and wake need no telling apart, as the
        // loop looks at parar_ first on each turn.
        HANDLE h[3] = {parar_.get(), acordar_.get(), tambem};
        return WaitForMultipleObjects(tambem ? 3 : 2, h, FALSE, prazo);
    };
    auto mostrar = [&](std::uint64_t n) {
        {
            std::lock_guard<std::mutex> g(trava_);
            if (n > mostrado_) mostrado_ = n;
        }
        mudou.notify_all();
    };
    auto falhar = [&](std::uint64_t n, const std::string& porque) {
        mudarEstado(porque);
        {
            std::lock_guard<std::mutex> g(trava_);
            if (n > falhado_) falhado_ = n;
        }
        mudou.notify_all();
    };
    for (;;) {
        if (WaitForSingleObject(parar_.get(), 0) == WAIT_OBJECT_0) break;
        Aparencia quer;
        std::uint64_t n;
        {
            std::lock_guard<std::mutex> g(trava_);
            quer = desejada_;
            n = pedido_;
        }
        // Ends the pause alone; anexado_ stays, so the same process is not attached to again.
        if (novaBarra.exchange(false)) proximaTentativa = 0;
        if (!cano_) {
            if (quer.tipo == Aparencia::Tipo::Normal) {
                // Nothing to ask for: nothing attached nor connected for it.
                mostrar(n);
                esperar(INFINITE);
                continue;
            }
            const DWORD processo = processoDaBarra();
            if (processo == 0) {
                falhar(n, "à espera da barra de tarefas");
                esperar(INFINITE);
                continue;
            }
            const ULONGLONG agora = GetTickCount64();
            // After a failure at tick 10000 the next try is due at 12000; a wish arriving at 10500
            // waits another 1500 ms.
            if (agora < proximaTentativa) {
                esperar(DWORD(proximaTentativa - agora));
                continue;
            }
            std::string erro;
            // A pipe that already exists is tried without attaching; who serves it is checked once
            // it is open.
            if (processo != anexado_ && !canoExiste(nome)) erro = anexar(processo, parar_.get());
            if (erro.empty()) {
                cano_.reset(CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
                if (!cano_ && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(nome.c_str(), prazoOcupadoMs))
                    cano_.reset(CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
                // Another process could serve a pipe of this name, so the server's process number
                // must equal the taskbar's before a line is written.
                ULONG servidor = 0;
                if (!cano_) erro = "não consegui ligar a " + utf8(nome) + " (erro " + std::to_string(GetLastError()) + ")";
                else if (!GetNamedPipeServerProcessId(cano_.get(), &servidor) || servidor != processo)
                    erro = utf8(nome) + " é servido pelo processo " + std::to_string(servidor) +
                           ", não pelo da barra de tarefas (" + std::to_string(processo) + "): nada enviado";
                else servidor_.reset(OpenProcess(SYNCHRONIZE, FALSE, servidor));
            }
            if (!erro.empty()) {
                // The pipe may be open here, served by another process; left open, the next turn
                // would take it for a good connection and send.
                fechar();
                falhar(n, erro);
                proximaTentativa = GetTickCount64() + pausaAposFalhaMs;
                continue;
            }
            anexado_ = processo;
            mudarEstado("ligado à barra de tarefas (processo " + std::to_string(processo) + ")");
        }
        if (!(quer == enviada_) || (!enviouAlgo_ && quer.tipo != Aparencia::Tipo::Normal)) {
            if (!enviar(quer)) {
                // The wish stays in desejada_, so the next turn connects and sends it again
                // without a pause.
                fechar();
                continue;
            }
        }
        mostrar(n);
        // Without a process handle only the two events are waited for, and the loss of the
        // component shows at the next write.
        if (esperar(INFINITE, servidor_ ? servidor_.get() : nullptr) == WAIT_OBJECT_0 + 2) {
            fechar();
            // Process numbers are reused; the next taskbar may get this one.
            anexado_ = 0;
            mudarEstado("a barra de tarefas terminou; à espera da próxima");
        }
    }
    // Withdraws the look only when one is showing through this connection; after a Normal there is
    // nothing to take back.
    if (cano_ && enviouAlgo_ && enviada_.tipo != Aparencia::Tipo::Normal) enviar(normal());
    fechar();
}

}  // namespace painel
