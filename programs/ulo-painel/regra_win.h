// The rule "while a window is maximised": told by the system's window events, never by
// looking from time to time. A burst of events (a drag) is looked at once per pause.
#pragma once

#include <windows.h>

namespace painel {

// Whether a window that counts is maximised now: visible, not cloaked, not minimised, not a
// tool window, not the taskbar, not one of this process's.
bool haJanelaMaximizada();

class VigiaDeJanelas {
public:
    // `janela` gets WM_TIMER `temporizador` at most once per `pausaMs` while events come.
    VigiaDeJanelas(HWND janela, UINT_PTR temporizador);
    ~VigiaDeJanelas();
    VigiaDeJanelas(const VigiaDeJanelas&) = delete;
    VigiaDeJanelas& operator=(const VigiaDeJanelas&) = delete;

    // Hooks set (true) or removed; idempotent.
    bool ligar(bool sim);
    bool ligado() const { return n_ > 0; }
    // WM_TIMER for the temporizador came: the caller looks again.
    void tempoPassou();

    static constexpr UINT pausaMs = 250;

private:
    static void CALLBACK aoEvento(HWINEVENTHOOK, DWORD evento, HWND, LONG objeto, LONG filho, DWORD, DWORD);

    HWND janela_;
    UINT_PTR temporizador_;
    HWINEVENTHOOK ganchos_[5] = {};
    int n_ = 0;
    bool pendente_ = false;
};

}  // namespace painel
