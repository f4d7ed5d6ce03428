#include "tests/dll/ajuda_win.h"

namespace ajuda {

bool prepararRegistro() {
    std::wstring pasta = pastaDoAplicativo();
    CreateDirectoryW(pasta.c_str(), nullptr);
    DeleteFileW(arquivoDoRegistro().c_str());
    DWORD a = GetFileAttributesW(pasta.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void apagarPastaDoRegistro() {
    std::wstring pasta = pastaDoAplicativo();
    DeleteFileW(arquivoDoRegistro().c_str());
    RemoveDirectoryW((pasta + L"\\barra").c_str());
    RemoveDirectoryW(pasta.c_str());
}

namespace {
// The size by path, without opening the file (an open would collide with the log's own).
long long tamanho(const std::wstring& arquivo) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(arquivo.c_str(), GetFileExInfoStandard, &a)) return -1;
    return (static_cast<long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}
}  // namespace

std::vector<std::wstring> linhasDoRegistro() {
    std::vector<std::wstring> linhas;
    const std::wstring arquivo = arquivoDoRegistro();
    // The log opens the file without sharing, one line at a time: a line written while we
    // hold it open would be lost. Read only once the file has been still for a while.
    long long antes = tamanho(arquivo);
    for (int i = 0; i < 40; ++i) {
        Sleep(30);
        long long agora = tamanho(arquivo);
        if (agora == antes) break;
        antes = agora;
    }
    if (antes < 0) return linhas;
    HandleDeArquivo h;
    for (int i = 0; i < 200 && !h; ++i) {
        h.reset(CreateFileW(arquivo.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
        if (!h && GetLastError() != ERROR_SHARING_VIOLATION) return linhas;
        if (!h) Sleep(5);
    }
    if (!h) return linhas;
    std::string bytes;
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(h.get(), buf, sizeof buf, &n, nullptr) && n > 0) bytes.append(buf, n);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::size_t inicio = 0;
    for (;;) {
        std::size_t fim = bytes.find("\r\n", inicio);
        if (fim == std::string::npos) break;  // an unfinished last line is not a line yet
        std::string linha = bytes.substr(inicio, fim - inicio);
        std::wstring w(linha.size(), L'\0');
        int m = MultiByteToWideChar(CP_UTF8, 0, linha.data(), static_cast<int>(linha.size()), w.data(), static_cast<int>(w.size()));
        w.resize(m > 0 ? m : 0);
        linhas.push_back(std::move(w));
        inicio = fim + 2;
    }
    return linhas;
}

std::vector<std::wstring> mensagensDoRegistro() {
    std::vector<std::wstring> r;
    for (auto& l : linhasDoRegistro()) {
        auto p = l.find(L"] ");
        r.push_back(p == std::wstring::npos ? l : l.substr(p + 2));
    }
    return r;
}

int contar(const std::vector<std::wstring>& mensagens, const std::wstring& inicio) {
    int n = 0;
    for (auto& m : mensagens)
        if (m.compare(0, inicio.size(), inicio) == 0) ++n;
    return n;
}

}  // namespace ajuda
