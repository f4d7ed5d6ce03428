/*
 * Tells whether a maximised window is on screen and wakes the owner's window when that may have
 * changed. The event hooks decide nothing: aoEvento only arms a timer on that window, whose
 * WM_TIMER must call tempoPassou and then ask haJanelaMaximizada. A burst of events thus costs one
 * look over the windows. The callback finds its watcher through ativo, so one watcher at a time
 * can be on.
 */
#include "programs/ulo-painel/regra_win.h"

#include <dwmapi.h>

namespace painel {

namespace {

// The one watcher (window events come to a plain function on the thread that set them).
VigiaDeJanelas* ativo = nullptr;

bool conta(HWND j) {
    if (!IsWindowVisible(j) || IsIconic(j) || !IsZoomed(j)) return false;
    if (GetWindowLongPtrW(j, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) return false;
    DWORD processo = 0;
    GetWindowThreadProcessId(j, &processo);
    if (processo == GetCurrentProcessId()) return false;
    // Another virtual desktop's windows, and suspended apps', are cloaked: not on screen.
    DWORD encoberta = 0;
    // A failed query counts as not cloaked, so the window is still considered.
    if (SUCCEEDED(DwmGetWindowAttribute(j, DWMWA_CLOAKED, &encoberta, sizeof encoberta)) && encoberta) return false;
    wchar_t classe[64] = {};
    GetClassNameW(j, classe, 64);
    return lstrcmpW(classe, L"Shell_TrayWnd") != 0 && lstrcmpW(classe, L"Shell_SecondaryTrayWnd") != 0;
}

BOOL CALLBACK procurar(HWND j, LPARAM l) {
    if (!conta(j)) return TRUE;
    *reinterpret_cast<bool*>(l) = true;
    // One is enough, so the enumeration stops. EnumWindows then returns zero as well, which is why
    // its caller reads only the bool.
    return FALSE;
}

}  // namespace

bool haJanelaMaximizada() {
    bool ha = false;
    EnumWindows(procurar, reinterpret_cast<LPARAM>(&ha));
    return ha;
}

VigiaDeJanelas::VigiaDeJanelas(HWND janela, UINT_PTR temporizador) : janela_(janela), temporizador_(temporizador) {}

VigiaDeJanelas::~VigiaDeJanelas() { ligar(false); }

bool VigiaDeJanelas::ligar(bool sim) {
    if (sim == ligado()) return true;
    if (!sim) {
        for (int i = 0; i < n_; ++i) UnhookWinEvent(ganchos_[i]);
        n_ = 0;
        if (pendente_) KillTimer(janela_, temporizador_);
        pendente_ = false;
        if (ativo == this) ativo = nullptr;
        return true;
    }
    // Foreground, minimise and restore, destroy/show/hide, location, cloaking.
    const DWORD faixas[][2] = {{EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND},
                               {EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND},
                               {EVENT_OBJECT_DESTROY, EVENT_OBJECT_HIDE},
                               {EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE},
                               {EVENT_OBJECT_CLOAKED, EVENT_OBJECT_UNCLOAKED}};
    ativo = this;
    for (const auto& f : faixas) {
        HWINEVENTHOOK g = SetWinEventHook(f[0], f[1], nullptr, &VigiaDeJanelas::aoEvento, 0, 0,
                                          WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
        // A range that could not be hooked is skipped and the others are packed at the front, so
        // that switching off releases exactly the first n_.
        if (g) ganchos_[n_++] = g;
    }
    if (n_ == 0) ativo = nullptr;
    return n_ > 0;
}

void CALLBACK VigiaDeJanelas::aoEvento(HWINEVENTHOOK, DWORD evento, HWND j, LONG objeto, LONG filho, DWORD, DWORD) {
    VigiaDeJanelas* v = ativo;
    if (!v || objeto != OBJID_WINDOW || filho != CHILDID_SELF || !j) return;
    // Child windows move with their owners: only top-level ones matter (a destroyed one can
    // no longer be asked).
    if (evento != EVENT_OBJECT_DESTROY && GetAncestor(j, GA_ROOT) != j) return;
    // A running timer is not restarted: a steady stream of moves could otherwise put the look off
    // for as long as it lasts.
    if (v->pendente_) return;
    // If the timer could not be set, pendente_ stays false and the next event tries again.
    v->pendente_ = SetTimer(v->janela_, v->temporizador_, pausaMs, nullptr) != 0;
}

void VigiaDeJanelas::tempoPassou() {
    // Window timers repeat until killed; this makes each one fire for a single look.
    KillTimer(janela_, temporizador_);
    pendente_ = false;
}

}  // namespace painel
