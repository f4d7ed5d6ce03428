/*
 * Supplies the test helpers through Win32: the user's own application-data folder, files stretched
 * to a size without their contents being written, and a file opened with share mode 0 that stays
 * closed to others until its Preso is destroyed.
 */
#include <windows.h>
#include <shlobj.h>

#include "tests/log/ambiente.h"

namespace ambiente {

std::filesystem::path prepararPastaLocal() {
    PWSTR local = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) return {};
    std::filesystem::path r(local);
    // r has its own copy by now, so the string the shell allocated can go.
    CoTaskMemFree(local);
    return r;
}

void descartarPastaLocal(const std::filesystem::path&) {}

std::uint32_t processoAtual() { return GetCurrentProcessId(); }

void criarComTamanho(const std::filesystem::path& arquivo, std::uint64_t tamanho) {
    HANDLE h = CreateFileW(arquivo.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD devolvido = 0;
    // Marked before the file grows, so that gigabytes of size need not take gigabytes of disk.
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &devolvido, nullptr);
    LARGE_INTEGER fim;
    fim.QuadPart = static_cast<LONGLONG>(tamanho);
    SetFilePointerEx(h, fim, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
}

Preso::Preso(const std::filesystem::path& arquivo) {
    HANDLE h = CreateFileW(arquivo.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    alca_ = reinterpret_cast<std::intptr_t>(h);
    preso_ = true;
}

Preso::~Preso() {
    if (preso_) CloseHandle(reinterpret_cast<HANDLE>(alca_));
}

}  // namespace ambiente
