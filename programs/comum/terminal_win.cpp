/*
 * The Windows side of the terminal functions. Whether GetConsoleMode succeeds on a handle is the
 * test for a console, and it decides between wide characters and raw UTF-8 bytes.
 */
#include "programs/comum/terminal.h"

#include <windows.h>

#include <string>

namespace comum {

namespace {

HANDLE alca(Fluxo f) { return GetStdHandle(f == Fluxo::Saida ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

}  // namespace

bool ehConsola(Fluxo fluxo) {
    DWORD modo = 0;
    return GetConsoleMode(alca(fluxo), &modo) != 0;
}

void escrever(Fluxo fluxo, std::string_view texto) {
    HANDLE h = alca(fluxo);
    // A process without a console can have no standard handle at all; its text is dropped.
    if (h == nullptr || h == INVALID_HANDLE_VALUE || texto.empty()) return;
    DWORD modo = 0, escritos = 0;
    if (GetConsoleMode(h, &modo)) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, texto.data(), int(texto.size()), nullptr, 0);
        if (n > 0) {
            std::wstring w(static_cast<std::size_t>(n), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, texto.data(), int(texto.size()), w.data(), n);
            for (std::size_t feito = 0; feito < w.size(); feito += escritos) {
                // Goes on after a partial write; stopping at zero written keeps the loop from
                // running for ever.
                if (!WriteConsoleW(h, w.data() + feito, DWORD(w.size() - feito), &escritos, nullptr) || escritos == 0)
                    return;
            }
            return;
        }
    }
    // Reached by pipes and files, and by a console when the conversion gave nothing.
    for (std::size_t feito = 0; feito < texto.size(); feito += escritos) {
        if (!WriteFile(h, texto.data() + feito, DWORD(texto.size() - feito), &escritos, nullptr) || escritos == 0)
            return;
    }
}

int colunasDaConsola() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(alca(Fluxo::Saida), &info)) return 0;
    // The visible window, not the scroll buffer. Both edges are inclusive: 0 to 119 is 120
    // columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

int linhasDaConsola() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(alca(Fluxo::Saida), &info)) return 0;
    return info.srWindow.Bottom - info.srWindow.Top + 1;
}

}  // namespace comum
