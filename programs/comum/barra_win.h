// The session's taskbar: its window, and the process that owns it.
#pragma once

#include <windows.h>

#include <string>

namespace comum {

struct Barra {
    HWND janela = nullptr;
    DWORD processo = 0;  // 0: no taskbar
    std::string porque;  // with more than one "Shell_TrayWnd" window: which was chosen, and why
};

// Every top-level window of class "Shell_TrayWnd" is looked at; the one whose process owns
// the shell window (GetShellWindow) is preferred, as the shell's own.
Barra barraDaSessao();

}  // namespace comum
