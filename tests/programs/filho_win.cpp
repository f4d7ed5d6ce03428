/*
 * Starts a program with its standard handles on pipes, gathers what it writes and makes sure it is
 * gone in the end. lancar builds the pipes, the environment and the process, and hands back a
 * Filho that owns the test's ends. esperar and esperarTexto both draw on recolher, which appends
 * to the one textoDeErro, so text taken by one call stays visible to later ones. The destructor
 * ends a child that is still running.
 */
#include "tests/programs/filho_win.h"

#include <gtest/gtest.h>

namespace filho {

// The folder keeps its trailing separator, so a file name can be appended directly.
std::wstring pastaDoTeste() {
    std::wstring c(32768, L'\0');
    c.resize(GetModuleFileNameW(nullptr, c.data(), DWORD(c.size())));
    return c.substr(0, c.find_last_of(L"\\/") + 1);
}

std::string estreito(const std::wstring& w) {
    std::string r;
    for (wchar_t c : w) r += c < 128 ? char(c) : '?';
    return r;
}

// Peeks before each read, because ReadFile on an empty pipe would block while the child lives. A
// failed peek, as when the pipe is broken, ends the loop too.
void Filho::recolher() {
    char buf[4096];
    DWORD disponivel = 0, n = 0;
    while (PeekNamedPipe(erros.get(), nullptr, 0, nullptr, &disponivel, nullptr) && disponivel > 0 &&
           ReadFile(erros.get(), buf, sizeof buf, &n, nullptr) && n > 0)
        textoDeErro.append(buf, n);
}

DWORD Filho::esperar(DWORD limiteMs) {
    if (WaitForSingleObject(processo.get(), limiteMs) != WAIT_OBJECT_0) {
        TerminateProcess(processo.get(), 0xDEAD);
        // TerminateProcess only starts the ending; this waits for it, so the last output is in the
        // pipe before recolher runs.
        WaitForSingleObject(processo.get(), prazoMs);
        recolher();
        return saida = 0xDEAD;
    }
    GetExitCodeProcess(processo.get(), &saida);
    recolher();
    return saida;
}

// Counts over everything gathered since the start, not since the last call: to wait for a second
// "pronto", pass `vezes` 2. The text is checked before the deadline, so a limit of 0 still looks
// once.
bool Filho::esperarTexto(const std::string& texto, int vezes, DWORD limiteMs) {
    const ULONGLONG limite = GetTickCount64() + limiteMs;
    for (;;) {
        recolher();
        int achados = 0;
        for (auto i = textoDeErro.find(texto); i != std::string::npos; i = textoDeErro.find(texto, i + 1)) ++achados;
        if (achados >= vezes) return true;
        if (GetTickCount64() >= limite) return false;
        Sleep(20);
    }
}

Filho::~Filho() {
    if (processo.get() && WaitForSingleObject(processo.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(processo.get(), 0xDEAD);
        WaitForSingleObject(processo.get(), prazoMs);
    }
}

std::unique_ptr<Filho> lancar(const std::wstring& programa, const std::wstring& argumentos,
                              const std::vector<std::wstring>& ambiente, const std::wstring& pasta,
                              bool entradaFechada, bool suspenso) {
    auto f = std::make_unique<Filho>();
    SECURITY_ATTRIBUTES herdavel{sizeof herdavel, nullptr, TRUE};
    Handle entradaDoFilho, errosDoFilho;
    EXPECT_TRUE(CreatePipe(entradaDoFilho.put(), f->entrada.put(), &herdavel, 0));
    EXPECT_TRUE(CreatePipe(f->erros.put(), errosDoFilho.put(), &herdavel, 1 << 16));
    // Both ends were created inheritable. The test's own must not reach the child: holding the
    // write end of its own input, it would not see that input end.
    SetHandleInformation(f->entrada.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(f->erros.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = entradaDoFilho.get();
    si.hStdOutput = errosDoFilho.get();
    si.hStdError = errosDoFilho.get();
    std::wstring exe = programa.find(L'\\') == std::wstring::npos ? pastaDoTeste() + programa : programa;
    std::wstring linha = L"\"" + exe + L"\" " + argumentos;
    std::wstring bloco;
    if (!ambiente.empty()) {
        wchar_t* atual = GetEnvironmentStringsW();
        // A variable the test sets replaces the one it inherits.
        auto dada = [&](const wchar_t* v) {
            // The search starts at 1 because Windows keeps entries such as "=C:=C:\dir" whose name
            // begins with "=". The name keeps its "=", so PATH= does not match PATHEXT=.
            const std::wstring nome = std::wstring(v).substr(0, std::wstring(v).find(L'=', 1) + 1);
            if (nome.empty()) return false;
            for (const std::wstring& a : ambiente)
                if (_wcsnicmp(a.c_str(), nome.c_str(), nome.size()) == 0) return true;
            return false;
        };
        for (const wchar_t* v = atual; *v; v += wcslen(v) + 1)
            if (!dada(v)) bloco += std::wstring(v) + L'\0';
        FreeEnvironmentStringsW(atual);
        for (const std::wstring& v : ambiente) bloco += v + L'\0';
        // An environment block ends with an empty string, hence a second null after the last
        // entry's own.
        bloco += L'\0';
    }
    PROCESS_INFORMATION pi{};
    // A closed input also needs a suspended start, so that the pipe is closed before the child's
    // first instruction.
    const DWORD criarSuspenso = entradaFechada || suspenso ? CREATE_SUSPENDED : 0;
    // Wine, with many processes starting at once, now and then refuses one with
    // ERROR_INTERNAL_ERROR; a moment later the same start succeeds.
    BOOL ok = FALSE;
    for (int vez = 0; vez < 5; ++vez) {
        ok = CreateProcessW(exe.c_str(), linha.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | criarSuspenso,
                            bloco.empty() ? nullptr : bloco.data(), pasta.empty() ? nullptr : pasta.c_str(), &si, &pi);
        if (ok || GetLastError() != ERROR_INTERNAL_ERROR) break;
        Sleep(100);
    }
    EXPECT_TRUE(ok) << "CreateProcess falhou: " << GetLastError() << " (" << estreito(exe) << ")";
    if (ok) {
        if (entradaFechada) f->entrada.fechar();
        // The caller must resume this thread itself, even when the input was closed above.
        if (suspenso) {
            *f->thread.put() = pi.hThread;
        } else {
            if (entradaFechada) ResumeThread(pi.hThread);
            CloseHandle(pi.hThread);
        }
        *f->processo.put() = pi.hProcess;
    }
    // The child's pipe ends close here with their local handles, leaving the child's copies. After
    // a failed start `processo` is still null, which the destructor checks.
    return f;
}

}  // namespace filho
