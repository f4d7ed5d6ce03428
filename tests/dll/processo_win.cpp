/*
 * Runs the test client as a child process whose stdin and stdout are two anonymous pipes held
 * here. A failed step in the constructor returns early and leaves `processo_` empty, which
 * `iniciado` reports. `pedir` and `restante` take bytes from the same output pipe, so each byte
 * goes to whichever reads it first.
 */
#include "tests/dll/processo_win.h"

#include <vector>

ProcessoCliente::ProcessoCliente(const std::wstring& argumentos) {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring pasta(exe);
    // Keeps the trailing separator; with none found, npos + 1 wraps to 0 and the folder is empty.
    pasta = pasta.substr(0, pasta.find_last_of(L"\\/") + 1);
    std::wstring linha = L"\"" + pasta + L"ulo-teste-cliente.exe\" " + argumentos;

    SECURITY_ATTRIBUTES herdavel{sizeof herdavel, nullptr, TRUE};
    HANDLE leituraDoFilho = nullptr, escritaNossa = nullptr, leituraNossa = nullptr, escritaDoFilho = nullptr;
    if (!CreatePipe(&leituraDoFilho, &escritaNossa, &herdavel, 0)) return;
    // `ld` and `ed` close our copies of the child's ends on return; a kept write end would stop
    // `saida_` from ever reporting the end.
    HandleDeArquivo ld(leituraDoFilho);
    entrada_.reset(escritaNossa);
    if (!CreatePipe(&leituraNossa, &escritaDoFilho, &herdavel, 0)) return;
    HandleDeArquivo ed(escritaDoFilho);
    saida_.reset(leituraNossa);
    // Were the child to inherit our write end, closing `entrada_` would not end its stdin.
    SetHandleInformation(entrada_.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(saida_.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ld.get();
    si.hStdOutput = ed.get();
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets a mutable, terminated copy.
    std::vector<wchar_t> cmd(linha.begin(), linha.end());
    cmd.push_back(L'\0');
    // Wine, with many processes starting at once, now and then refuses one with
    // ERROR_INTERNAL_ERROR; a moment later the same start succeeds.
    BOOL ok = FALSE;
    for (int vez = 0; vez < 5 && !ok; ++vez) {
        ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        if (!ok && GetLastError() != ERROR_INTERNAL_ERROR) break;
        if (!ok) Sleep(100);
    }
    if (!ok) return;
    CloseHandle(pi.hThread);
    processo_.reset(pi.hProcess);
}

ProcessoCliente::~ProcessoCliente() {
    entrada_.reset();  // the script ends with its stdin
    if (processo_ && WaitForSingleObject(processo_.get(), 10000) != WAIT_OBJECT_0) TerminateProcess(processo_.get(), 99);
}

std::string ProcessoCliente::pedir(const std::string& linha) {
    std::string l = linha + "\n";
    DWORD n = 0;
    if (!WriteFile(entrada_.get(), l.data(), static_cast<DWORD>(l.size()), &n, nullptr)) return "sem processo";
    std::string resposta;
    char c = 0;
    // Reading byte by byte takes nothing past the newline: "ok\r\nmais" returns "ok" and leaves
    // "mais" for `restante`.
    while (ReadFile(saida_.get(), &c, 1, &n, nullptr) && n == 1) {
        if (c == '\n') return resposta;
        if (c != '\r') resposta += c;
    }
    return resposta.empty() ? "sem resposta" : resposta;
}

long ProcessoCliente::esperarFim(DWORD limiteMs) {
    if (!processo_ || WaitForSingleObject(processo_.get(), limiteMs) != WAIT_OBJECT_0) return -1;
    DWORD codigo = 0;
    GetExitCodeProcess(processo_.get(), &codigo);
    return static_cast<long>(codigo);
}

void ProcessoCliente::matar() {
    if (!processo_) return;
    TerminateProcess(processo_.get(), 9);
    // TerminateProcess only starts the ending.
    WaitForSingleObject(processo_.get(), 10000);
}

std::string ProcessoCliente::restante() {
    std::string r;
    char buf[4096];
    DWORD disponivel = 0, n = 0;
    // Peeking first keeps ReadFile from blocking on an empty pipe while the child lives.
    while (PeekNamedPipe(saida_.get(), nullptr, 0, nullptr, &disponivel, nullptr) && disponivel > 0 &&
           ReadFile(saida_.get(), buf, sizeof buf, &n, nullptr) && n > 0)
        r.append(buf, n);
    return r;
}
