// Start at logon: the value "ulo-painel" under the current user's Run key.
#pragma once

#include <string>

namespace painel {

inline constexpr wchar_t chaveDeArranque[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t valorDeArranque[] = L"ulo-painel";

// "\"<programa>\" --arranque"
std::wstring comandoDeArranque(const std::wstring& programa);
// This program's full path.
std::wstring estePrograma();

// Whether the value is there (whatever program it names).
bool iniciaComOWindows();
// Writes the value for this program or removes it; "" or why it failed.
std::string definirInicioComOWindows(bool sim);

}  // namespace painel
