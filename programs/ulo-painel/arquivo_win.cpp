/*
 * Loads and saves the settings file and appends to the log, both in the application folder.
 * Loading always hands back usable settings: a failure leaves the defaults and puts the reason in
 * `aviso`, and a file that is too big or does not parse is moved aside first. Saving writes a
 * temporary, flushes it and moves it over the target, so a failed step leaves the old contents.
 * Save errors travel as text, empty for success, while the log drops its own failures silently.
 */
#include "programs/ulo-painel/arquivo_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "common/handle_win.h"
#include "programs/comum/sistema_win.h"

namespace painel {

namespace {

using comum::utf8;

// Bigger than any settings this program writes: a file past it is no settings file.
constexpr LONGLONG maiorArquivo = 1 << 20;
// The log starts again past this size.
constexpr LONGLONG maiorRegistro = 200000;
// A move over a file that someone holds: how often it is tried, and the pause between tries.
constexpr int tentativasDeMover = 20;
// Each refused try sleeps, the last one too, so a move that stays blocked holds the caller for
// about a second (20 × 50 ms).
constexpr DWORD pausaEntreTentativasMs = 50;

// Takes the code from GetLastError, so call it straight after the failure, before any cleanup that
// may change that code.
std::string erroDoSistema(const char* oQue, const std::wstring& caminho) {
    return std::string(oQue) + " " + utf8(caminho) + ": " + comum::codigoExplicado(HRESULT_FROM_WIN32(GetLastError()));
}

// `formato` is only tested for null; its text is not used. Null gives the compact form for file
// names, without the colons Windows forbids there; anything else gives the log's form with
// milliseconds.
std::wstring carimbo(const char* formato) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t s[64];
    std::swprintf(s, 64, formato == nullptr ? L"%04u%02u%02u-%02u%02u%02u" : L"%04u-%02u-%02u %02u:%02u:%02u.%03u",
                  t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return s;
}

}  // namespace

std::wstring arquivoDasDefinicoes() { return comum::pastaDoAplicativo() + L"\\painel.json"; }
std::wstring arquivoDoRegistroDoPainel() { return comum::pastaDoAplicativo() + L"\\painel-registro.txt"; }
// In the target's own folder, so the move stays on one volume: MoveFileExW fails across volumes
// without MOVEFILE_COPY_ALLOWED.
std::wstring temporarioDe(const std::wstring& arquivo) { return arquivo + L".novo"; }

Carregadas carregarDefinicoes(const std::wstring& arquivo) {
    Carregadas r;
    // Shared for deletion too: a reader never stops the next write's move over the file.
    HandleDeArquivo f(CreateFileW(arquivo.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) {
        const DWORD e = GetLastError();
        // A missing file or folder is an ordinary first run and stays silent. In both cases
        // nothing is renamed.
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND)
            r.aviso = erroDoSistema("não consegui abrir", arquivo) + "; uso as definições de origem";
        return r;
    }
    LARGE_INTEGER tamanho{};
    std::string texto;
    std::string erro;
    if (!GetFileSizeEx(f.get(), &tamanho)) {
        r.aviso = erroDoSistema("não consegui ler", arquivo) + "; uso as definições de origem";
        return r;
    }
    // Checked before the buffer is sized. Exactly 1 MiB is still read; one byte more goes the same
    // way as text that does not parse.
    if (tamanho.QuadPart > maiorArquivo) {
        erro = "tem " + std::to_string(tamanho.QuadPart) + " bytes";
    } else {
        texto.resize(static_cast<size_t>(tamanho.QuadPart));
        DWORD lidos = 0;
        // A failed or short read says nothing about the contents, so the file stays where it is.
        // An empty file skips the read, fails as JSON and is put aside.
        if (!texto.empty() && (!ReadFile(f.get(), texto.data(), DWORD(texto.size()), &lidos, nullptr) || lidos != texto.size())) {
            r.aviso = erroDoSistema("não consegui ler", arquivo) + "; uso as definições de origem";
            return r;
        }
        Leitura l = lerDefinicoes(texto);
        if (l.definicoes) {
            r.definicoes = std::move(*l.definicoes);
            return r;
        }
        erro = l.erro;
    }
    f.reset();
    // Kept for whoever wants to look at it; the next write starts afresh.
    const std::wstring aparte = arquivo + L".ilegivel-" + carimbo(nullptr);
    // The stamp stops at the second, so of two files put aside within one second the later
    // replaces the earlier. If the rename fails, the unreadable file stays until a save moves over
    // it.
    if (MoveFileExW(arquivo.c_str(), aparte.c_str(), MOVEFILE_REPLACE_EXISTING))
        r.aviso = "as definições em " + utf8(arquivo) + " não se leem (" + erro + "); ficaram em " + utf8(aparte) +
                  " e uso as de origem";
    else
        r.aviso = "as definições em " + utf8(arquivo) + " não se leem (" + erro + ") e não as consegui pôr de parte (" +
                  comum::codigoExplicado(HRESULT_FROM_WIN32(GetLastError())) + "); uso as de origem";
    return r;
}

std::string escreverTemporario(const std::wstring& temporario, std::string_view texto) {
    // CREATE_ALWAYS empties a temporary left by an interrupted save; share mode 0 keeps others out
    // until the handle closes.
    HandleDeArquivo f(CreateFileW(temporario.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return erroDoSistema("não consegui criar", temporario);
    DWORD escritos = 0;
    // Without the flush, a power cut after the move could leave the final name on incomplete data.
    if (!WriteFile(f.get(), texto.data(), DWORD(texto.size()), &escritos, nullptr) || escritos != texto.size() ||
        !FlushFileBuffers(f.get())) {
        // The message comes first, since closing and deleting may change the last error. The
        // handle must then be closed before the delete, which its share mode would refuse.
        std::string e = erroDoSistema("não consegui escrever", temporario);
        f.reset();
        DeleteFileW(temporario.c_str());
        return e;
    }
    return {};
}

std::string substituir(const std::wstring& temporario, const std::wstring& arquivo) {
    // Another program that has the old file open without sharing it for deletion (a virus
    // scanner, an editor) refuses the move for a moment: tried again a few times.
    for (int i = 0; i < tentativasDeMover; ++i) {
        if (MoveFileExW(temporario.c_str(), arquivo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
        const DWORD e = GetLastError();
        // Only these codes can pass by themselves; another one, such as a missing temporary, ends
        // the loop at once.
        if (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED && e != ERROR_LOCK_VIOLATION) break;
        Sleep(pausaEntreTentativasMs);
    }
    std::string e = erroDoSistema("não consegui pôr no lugar", arquivo);
    DeleteFileW(temporario.c_str());
    return e;
}

std::string escreverAtomico(const std::wstring& arquivo, std::string_view texto) {
    const std::wstring temporario = temporarioDe(arquivo);
    if (std::string e = escreverTemporario(temporario, texto); !e.empty()) return e;
    return substituir(temporario, arquivo);
}

std::string guardarDefinicoes(const std::wstring& arquivo, const Definicoes& d) {
    // CreateFileW does not create folders. A failure here is not looked at: it shows when the
    // temporary cannot be created.
    comum::criarPastaDoAplicativo();
    return escreverAtomico(arquivo, escreverDefinicoes(d));
}

void registrar(const std::string& texto) {
    static std::mutex trava;
    std::lock_guard<std::mutex> g(trava);
    const std::wstring caminho = arquivoDoRegistroDoPainel();
    comum::criarPastaDoAplicativo();
    HandleDeArquivo f(CreateFileW(caminho.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return;
    LARGE_INTEGER tamanho{};
    // Tested before the write, so the file can pass the limit by one line. The new handle opens,
    // and empties the file, while the old one is still open; that works because both share
    // writing.
    if (GetFileSizeEx(f.get(), &tamanho) && tamanho.QuadPart > maiorRegistro) {
        f.reset(CreateFileW(caminho.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!f) return;
    }
    const std::string linha = utf8(carimbo("")) + " [" + std::to_string(GetCurrentProcessId()) + "] " + texto + "\r\n";
    DWORD escritos = 0;
    WriteFile(f.get(), linha.data(), DWORD(linha.size()), &escritos, nullptr);
}

}  // namespace painel
