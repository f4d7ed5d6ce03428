/*
 * Win32 side of the log's file access. The caller finds the folder, checks the size and then holds
 * an Arquivo for the length of one write. Exclusion between openers comes from the handle's share
 * mode, so it lasts until the destructor closes it.
 */
#include <windows.h>
#include <shlobj.h>

#include "log/sistema.h"

namespace registro::sistema {

const wchar_t separador = L'\\';

namespace {
struct TextoDaTarefa {
    PWSTR p = nullptr;
    // Runs on failure as well, and when copying the path throws; CoTaskMemFree accepts null.
    ~TextoDaTarefa() { CoTaskMemFree(p); }
};
}  // namespace

bool pastaLocal(std::wstring& pasta) {
    TextoDaTarefa local;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local.p)) || !local.p) return false;
    pasta = local.p;
    return true;
}

bool existePasta(const std::wstring& caminho) {
    const DWORD a = GetFileAttributesW(caminho.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void criarPasta(const std::wstring& caminho) { CreateDirectoryW(caminho.c_str(), nullptr); }

bool tamanhoDoArquivo(const std::wstring& caminho, std::uint64_t& tamanho) {
    WIN32_FILE_ATTRIBUTE_DATA dados{};
    if (!GetFileAttributesExW(caminho.c_str(), GetFileExInfoStandard, &dados)) return false;
    // Widened before the shift: a high half of 1 and a low half of 0 give 4294967296.
    tamanho = (std::uint64_t{dados.nFileSizeHigh} << 32) | dados.nFileSizeLow;
    return true;
}

void apagarArquivo(const std::wstring& caminho) { DeleteFileW(caminho.c_str()); }

Carimbo agora() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return {t.wDay, t.wMonth, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
            static_cast<std::uint32_t>(GetCurrentProcessId())};
}

Arquivo::Arquivo(const std::wstring& caminho) {
    // Share mode 0 makes a second open fail while this handle lives. Append access without general
    // write access sends every write to the end.
    HANDLE h = CreateFileW(caminho.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    alca_ = reinterpret_cast<std::intptr_t>(h);
    aberto_ = true;
    LARGE_INTEGER tamanho{};
    // A failed size query counts as not empty, so no byte order mark lands in the middle of a
    // file.
    vazio_ = GetFileSizeEx(h, &tamanho) && tamanho.QuadPart == 0;
}

Arquivo::~Arquivo() {
    if (aberto_) CloseHandle(reinterpret_cast<HANDLE>(alca_));
}

void Arquivo::escrever(std::string_view bytes) {
    HANDLE h = reinterpret_cast<HANDLE>(alca_);
    while (!bytes.empty()) {
        DWORD escritos = 0;
        const DWORD pedido = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        if (!WriteFile(h, bytes.data(), pedido, &escritos, nullptr) || escritos == 0) return;
        bytes.remove_prefix(escritos);
    }
}

}  // namespace registro::sistema
