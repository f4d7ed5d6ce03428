// Helpers of the library's tests under Wine: bounded waits, pipe clients, the log file.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/com.h"
#include "common/handle_win.h"
#include "programs/comum/sistema_win.h"

namespace ajuda {

// Polls `pronto` until it holds or `limite` passes; the answer is the last poll.
template <class Pronto>
bool esperarAte(Pronto&& pronto, std::chrono::milliseconds limite = std::chrono::seconds(10)) {
    auto fim = std::chrono::steady_clock::now() + limite;
    for (;;) {
        if (pronto()) return true;
        if (std::chrono::steady_clock::now() >= fim) return pronto();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The monotonic high-resolution clock, in nanoseconds.
inline double agoraNs() {
    static const double porNs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart) / 1e9;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / porNs;
}

// A pipe name of this test alone.
inline std::wstring canoUnico(const wchar_t* nome) {
    return L"\\\\.\\pipe\\ulo-teste-" + std::to_wstring(GetCurrentProcessId()) + L"-" + nome;
}

// The component's pipe in this logon session.
inline std::wstring nomeDoCanoReal() {
    DWORD sessao = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &sessao);
    return L"\\\\.\\pipe\\ulo-barra-v1-" + std::to_wstring(sessao);
}

// Opens the pipe for writing, waiting (bounded) while it is missing or all instances are busy.
inline HandleDeArquivo abrirCliente(const std::wstring& nome, DWORD limiteMs = 10000) {
    auto fim = GetTickCount64() + limiteMs;
    for (;;) {
        HandleDeArquivo h(CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (h) return h;
        DWORD e = GetLastError();
        if (GetTickCount64() >= fim) return h;
        if (e == ERROR_PIPE_BUSY) {
            WaitNamedPipeW(nome.c_str(), 100);
        } else {
            Sleep(5);
        }
    }
}

inline bool escrever(HANDLE h, const std::string& bytes) {
    DWORD n = 0;
    return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
}

using comum::arquivoDoRegistro;
using comum::pastaDoAplicativo;
// Creates the application-identifier folder and removes an old log; false when the folder is missing.
bool prepararRegistro();
// Removes the application-identifier folder (and the log under it).
void apagarPastaDoRegistro();
// The component's log, as wide lines without their line ends (empty when there is no file).
std::vector<std::wstring> linhasDoRegistro();
// The messages of the log's lines (what follows the date, time and process id).
std::vector<std::wstring> mensagensDoRegistro();
// Lines whose message starts with `inicio`.
int contar(const std::vector<std::wstring>& mensagens, const std::wstring& inicio);

}  // namespace ajuda
