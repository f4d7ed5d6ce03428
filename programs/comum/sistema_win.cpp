/*
 * Wraps the Win32 calls behind plain strings and one stop event. Text crosses between UTF-16 and
 * UTF-8 through utf8 and larga, which argumentos and codigoExplicado build on. The folder
 * functions build on pastaDoAplicativo, whose empty result means that the system gave no local
 * folder. The stop event is shared state: eventoDeParagem makes it once, and the console handler
 * sets it from a thread of its own.
 */
#include "programs/comum/sistema_win.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>

#include "log/registro.h"

namespace comum {

// Converts in two passes: the first call, with no buffer, only answers the size. The length is
// passed explicitly, so the view needs no terminating null and none is counted in the result.
std::string utf8(std::wstring_view s) {
    if (s.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string r(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), r.data(), n, nullptr, nullptr);
    return r;
}

std::wstring larga(std::string_view s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring r(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), r.data(), n);
    return r;
}

std::vector<std::string> argumentos() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> r;
    // Starts at 1 to leave out the program's name; a failed split gives an empty list.
    for (int i = 1; argv && i < argc; ++i) r.push_back(utf8(argv[i]));
    if (argv) LocalFree(argv);
    return r;
}

std::wstring pastaDoAplicativo() {
    PWSTR local = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) return {};
    std::wstring r = std::wstring(local) + L"\\" + registro::identificadorDoAplicativo;
    CoTaskMemFree(local);
    return r;
}

std::wstring arquivoDoRegistro() { return pastaDoAplicativo() + L"\\barra\\registro.txt"; }

bool criarPastaDoAplicativo() {
    std::wstring pasta = pastaDoAplicativo();
    if (pasta.empty()) return false;
    // The result is ignored because the call also fails when the folder is already there; the
    // attributes read next decide, and a plain file of that name answers false.
    CreateDirectoryW(pasta.c_str(), nullptr);
    DWORD a = GetFileAttributesW(pasta.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

HANDLE paragem = nullptr;

BOOL WINAPI aoControle(DWORD) {
    // The event exists by now, since the handler is registered only after it was made.
    SetEvent(paragem);
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void* eventoDeParagem() {
    if (!paragem) {
        // Manual reset, initially unset: once signalled it stays so, and every later wait on it
        // ends at once.
        paragem = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(aoControle, TRUE);
    }
    return paragem;
}

std::string codigoExplicado(long hr) {
    char codigo[16];
    std::snprintf(codigo, sizeof codigo, "0x%08lX", static_cast<unsigned long>(hr));
    const char* sentido = nullptr;
    // Failure codes are negative as a long, so the cast is what lets them match these constants:
    // 0x80070005 gives "0x80070005 (acesso negado)".
    switch (static_cast<unsigned long>(hr)) {
        case 0x00000000UL: sentido = "feito"; break;
        case 0x80070002UL: sentido = "o ficheiro não existe"; break;
        case 0x80070003UL: sentido = "a pasta não existe"; break;
        case 0x80070005UL: sentido = "acesso negado"; break;
        case 0x8007007EUL: sentido = "o módulo não foi encontrado: o ficheiro, ou uma DLL de que ele depende, não existe"; break;
        case 0x8007007FUL: sentido = "a DLL não tem a função pedida"; break;
        case 0x800700C1UL: sentido = "não é uma DLL de 64 bits válida"; break;
        case 0x80040111UL: sentido = "a DLL não serve a classe pedida"; break;
        case 0x80004002UL: sentido = "a interface pedida não existe"; break;
        case 0x80004005UL: sentido = "falha não especificada"; break;
        default: break;
    }
    if (sentido) return std::string(codigo) + " (" + sentido + ")";
    wchar_t* texto = nullptr;
    // The system allocates the text, hence the LocalFree below. Inserts are ignored because no
    // arguments are passed for them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
    std::wstring w = n && texto ? std::wstring(texto, n) : std::wstring();
    if (texto) LocalFree(texto);
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.')) w.pop_back();
    return w.empty() ? std::string(codigo) : std::string(codigo) + " (" + utf8(w) + ")";
}

std::wstring canoDestaSessao() {
    DWORD sessao = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &sessao);
    return L"\\\\.\\pipe\\ulo-barra-v1-" + std::to_wstring(sessao);
}

}  // namespace comum
