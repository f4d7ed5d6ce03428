/*
 * Reads and changes the Run value that starts this program at logon. The registry is the only
 * state: asking looks for the value, and switching on rewrites it with the current path.
 */
#include "programs/ulo-painel/arranque_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "programs/comum/sistema_win.h"

namespace painel {

// The quotes keep a path with spaces in one piece.
std::wstring comandoDeArranque(const std::wstring& programa) { return L"\"" + programa + L"\" --arranque"; }

std::wstring estePrograma() {
    // Room for the longest Windows path; the returned length then trims it, to empty on failure.
    std::wstring c(32768, L'\0');
    c.resize(GetModuleFileNameW(nullptr, c.data(), DWORD(c.size())));
    return c;
}

bool iniciaComOWindows() {
    // No buffer is passed: only presence and a string type count.
    return RegGetValueW(HKEY_CURRENT_USER, chaveDeArranque, valorDeArranque,
                        RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                        nullptr, nullptr) == ERROR_SUCCESS;
}

std::string definirInicioComOWindows(bool sim) {
    HKEY chave = nullptr;
    LSTATUS r = RegCreateKeyExW(HKEY_CURRENT_USER, chaveDeArranque, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &chave, nullptr);
    if (r != ERROR_SUCCESS) return "não consegui abrir HKCU\\" + comum::utf8(chaveDeArranque) + ": " + comum::codigoExplicado(HRESULT_FROM_WIN32(r));
    if (sim) {
        const std::wstring dados = comandoDeArranque(estePrograma());
        // The size is in bytes and includes the terminator: 10 characters give 22.
        r = RegSetValueExW(chave, valorDeArranque, 0, REG_SZ, reinterpret_cast<const BYTE*>(dados.c_str()),
                           DWORD((dados.size() + 1) * sizeof(wchar_t)));
    } else {
        r = RegDeleteValueW(chave, valorDeArranque);
        // Already absent is what was asked for.
        if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
    }
    RegCloseKey(chave);
    if (r != ERROR_SUCCESS)
        return std::string(sim ? "não consegui escrever" : "não consegui apagar") + " o valor ulo-painel do arranque: " +
               comum::codigoExplicado(HRESULT_FROM_WIN32(r));
    return {};
}

}  // namespace painel
