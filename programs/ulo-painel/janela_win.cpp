// The settings window: a modeless dialog from the resource script, so that the dialog
// manager gives it tab order, mnemonics, Enter and Esc, and rescales it per monitor.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>

#include "programs/comum/sistema_win.h"
#include "programs/ulo-painel/aplicacao_win.h"
#include "programs/ulo-painel/arranque_win.h"
#include "programs/ulo-painel/recursos.h"

namespace painel {

namespace {

using comum::larga;

// Changes shown on the taskbar at most this often while the user drags.
constexpr UINT_PTR temporizadorDaPrevia = 1;
constexpr UINT pausaDaPreviaMs = 150;

// Null while the window is closed; set in WM_INITDIALOG and cleared in fechar().
HWND dialogo = nullptr;
Definicoes edicao;        // what the controls say
bool previaPendente = false;

// The control ids of one look and the function that gives the look they edit. CheckRadioButton
// clears the whole range from normal to acrilico, so those two ids must enclose cor and no other
// group's button.
struct Grupo {
    int normal, cor, acrilico, escolher, amostra, opacidade, valor, rotulo;
    Aparencia& (*aparencia)();
};
Aparencia& daBarra() { return edicao.aparencia; }
Aparencia& daRegra() { return edicao.regra.aparencia; }
// The order matters: habilitar() treats the first group as the one that does not depend on the
// rule, and the colour buttons pick their group by index.
const Grupo grupos[] = {
    {IDC_NORMAL, IDC_COR, IDC_ACRILICO, IDC_ESCOLHER, IDC_AMOSTRA, IDC_OPACIDADE, IDC_OPACIDADE_VALOR, IDC_ROTULO_OPACIDADE, daBarra},
    {IDC_REGRA_NORMAL, IDC_REGRA_COR, IDC_REGRA_ACRILICO, IDC_REGRA_ESCOLHER, IDC_REGRA_AMOSTRA, IDC_REGRA_OPACIDADE,
     IDC_REGRA_OPACIDADE_VALOR, IDC_ROTULO_REGRA_OPACIDADE, daRegra},
};

void mostrarValor(const Grupo& g) {
    const Aparencia& a = g.aparencia();
    SetDlgItemTextW(dialogo, g.valor, (std::to_wstring(opacidade(a.argb)) + L" %").c_str());
}

// Controls that make no sense for the choice are greyed.
void habilitar() {
    const bool regra = IsDlgButtonChecked(dialogo, IDC_REGRA) == BST_CHECKED;
    for (const Grupo& g : grupos) {
        const bool ativo = &g == &grupos[0] || regra;
        // With the rule off its whole group is grey; with it on and Normal chosen, only the three
        // choices stay enabled.
        const bool comCor = ativo && g.aparencia().tipo != Aparencia::Tipo::Normal;
        for (int id : {g.normal, g.cor, g.acrilico}) EnableWindow(GetDlgItem(dialogo, id), ativo);
        for (int id : {g.escolher, g.amostra, g.opacidade, g.valor, g.rotulo}) EnableWindow(GetDlgItem(dialogo, id), comCor);
    }
}

// Sets the controls from edicao. None of these calls makes a control report a click or a scroll,
// so filling the window starts no preview.
void preencher() {
    for (const Grupo& g : grupos) {
        const Aparencia& a = g.aparencia();
        const int marcado = a.tipo == Aparencia::Tipo::Normal ? g.normal : a.tipo == Aparencia::Tipo::Cor ? g.cor : g.acrilico;
        CheckRadioButton(dialogo, g.normal, g.acrilico, marcado);
        HWND barra = GetDlgItem(dialogo, g.opacidade);
        SendMessageW(barra, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
        SendMessageW(barra, TBM_SETPAGESIZE, 0, 10);
        SendMessageW(barra, TBM_SETLINESIZE, 0, 1);
        SendMessageW(barra, TBM_SETPOS, TRUE, opacidade(a.argb));
        mostrarValor(g);
        InvalidateRect(GetDlgItem(dialogo, g.amostra), nullptr, TRUE);
    }
    CheckDlgButton(dialogo, IDC_REGRA, edicao.regra.ativa ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialogo, IDC_INICIAR, edicao.iniciarComOWindows ? BST_CHECKED : BST_UNCHECKED);
    habilitar();
}

void escreverEstado() {
    if (dialogo) SetDlgItemTextW(dialogo, IDC_ESTADO, larga(textoDeEstado()).c_str());
}

// The taskbar shows the controls' choice, at most once per pause.
void agendarPrevia() {
    // A running timer is not restarted: changes at 0, 40 and 120 ms give one preview at about 150
    // ms, showing edicao as it is by then. If no timer can be had, the change is shown at once.
    if (previaPendente) return;
    previaPendente = SetTimer(dialogo, temporizadorDaPrevia, pausaDaPreviaMs, nullptr) != 0;
    if (!previaPendente) mostrarPrevia(&edicao);
}

// Copies the controls into edicao, except the RGB of a colour, which no control holds:
// escolherCor() writes it there directly, and only the opacity is replaced here.
void lerDosControles() {
    edicao.regra.ativa = IsDlgButtonChecked(dialogo, IDC_REGRA) == BST_CHECKED;
    edicao.iniciarComOWindows = IsDlgButtonChecked(dialogo, IDC_INICIAR) == BST_CHECKED;
    for (const Grupo& g : grupos) {
        Aparencia& a = g.aparencia();
        if (IsDlgButtonChecked(dialogo, g.normal) == BST_CHECKED) a.tipo = Aparencia::Tipo::Normal;
        else if (IsDlgButtonChecked(dialogo, g.cor) == BST_CHECKED) a.tipo = Aparencia::Tipo::Cor;
        else if (IsDlgButtonChecked(dialogo, g.acrilico) == BST_CHECKED) a.tipo = Aparencia::Tipo::Acrilico;
        const int p = int(SendMessageW(GetDlgItem(dialogo, g.opacidade), TBM_GETPOS, 0, 0));
        a.argb = comOpacidade(a.argb, p);
        mostrarValor(g);
        InvalidateRect(GetDlgItem(dialogo, g.amostra), nullptr, TRUE);
    }
    habilitar();
}

// The timer goes first, so that no late preview follows the decision. Keeping reads the controls
// once more; giving up passes a null pointer in place of the edit. The window is modeless, so
// DestroyWindow ends it, and dialogo must be cleared for abrirDefinicoes() to build a new one.
void fechar(bool guardarAsNovas) {
    KillTimer(dialogo, temporizadorDaPrevia);
    previaPendente = false;
    if (guardarAsNovas) {
        lerDosControles();
        guardarNovas(edicao);
    } else {
        mostrarPrevia(nullptr);
    }
    DestroyWindow(dialogo);
    dialogo = nullptr;
}

INT_PTR CALLBACK procedimento(HWND d, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_INITDIALOG: {
            // Needed before CreateDialogParamW returns: preencher() and escreverEstado() below
            // reach the controls through dialogo.
            dialogo = d;
            edicao = definicoesAtuais();
            // The tick shows what iniciaComOWindows() reports now, not what the definitions hold.
            edicao.iniciarComOWindows = iniciaComOWindows();
            // The program's icon (the release's resources give it as 1); else the one the icon shows.
            HICON grande = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
            // l is the dono that abrirDefinicoes() passes; only the small icon is taken from it.
            HICON pequeno = grande ? grande : reinterpret_cast<HICON>(SendMessageW(HWND(l), WM_GETICON, ICON_SMALL, 0));
            if (pequeno) SendMessageW(d, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(pequeno));
            if (grande) SendMessageW(d, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(grande));
            preencher();
            escreverEstado();
            return TRUE;
        }
        case WM_COMMAND: {
            const int id = LOWORD(w);
            // OK and Cancel are tested first because their clicks are BN_CLICKED too and would
            // otherwise end in the last branch as a mere edit. Esc arrives here as IDCANCEL.
            if (id == IDOK) fechar(true);
            else if (id == IDCANCEL) fechar(false);
            else if (id == IDC_ESCOLHER || id == IDC_REGRA_ESCOLHER) {
                const Grupo& g = grupos[id == IDC_ESCOLHER ? 0 : 1];
                Aparencia& a = g.aparencia();
                if (escolherCor(d, a.argb)) {
                    InvalidateRect(GetDlgItem(d, g.amostra), nullptr, TRUE);
                    agendarPrevia();
                }
            } else if (HIWORD(w) == BN_CLICKED) {
                lerDosControles();
                agendarPrevia();
            }
            return TRUE;
        }
        case WM_HSCROLL:
            lerDosControles();
            agendarPrevia();
            return TRUE;
        case WM_TIMER:
            if (w == temporizadorDaPrevia) {
                // SetTimer repeats until killed. With the flag cleared, the next change can
                // schedule another preview.
                KillTimer(d, temporizadorDaPrevia);
                previaPendente = false;
                mostrarPrevia(&edicao);
            }
            return TRUE;
        case WM_DRAWITEM: {
            const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
            for (const Grupo& g : grupos)
                if (int(di->CtlID) == g.amostra) {
                    const Aparencia& a = g.aparencia();
                    if (IsWindowEnabled(di->hwndItem)) desenharAmostra(di->hDC, di->rcItem, a.argb, a.tipo == Aparencia::Tipo::Acrilico);
                    else FillRect(di->hDC, &di->rcItem, GetSysColorBrush(COLOR_BTNFACE));
                }
            return TRUE;
        }
        case WM_CLOSE: fechar(false); return TRUE;
        default: break;
    }
    return FALSE;
}

}  // namespace

// One window at a time: a second call restores it if minimised and brings it forward. dono is not
// made its owner; it only travels to WM_INITDIALOG.
void abrirDefinicoes(HWND dono) {
    if (!dialogo) {
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_DEFINICOES), nullptr, procedimento,
                           reinterpret_cast<LPARAM>(dono));
        if (!dialogo) return;
        ShowWindow(dialogo, SW_SHOW);
    }
    if (IsIconic(dialogo)) ShowWindow(dialogo, SW_RESTORE);
    SetForegroundWindow(dialogo);
}

// For the message loop, ahead of TranslateMessage and DispatchMessage: true means the dialog
// manager has already handled the message, which must not be dispatched again.
bool mensagemDasDefinicoes(MSG& m) { return dialogo && IsDialogMessageW(dialogo, &m); }

void estadoMudou() { escreverEstado(); }

bool escolherCor(HWND dono, std::uint32_t& argb) {
    static COLORREF proprias[16] = {};
    CHOOSECOLORW c{};
    c.lStructSize = sizeof c;
    c.hwndOwner = dono;
    // COLORREF holds the bytes the other way round, blue highest: 0x800078D7 goes in as
    // 0x00D77800. The alpha has no place in it and is put back from the old value afterwards.
    c.rgbResult = RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    c.lpCustColors = proprias;
    c.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ANYCOLOR;
    if (!ChooseColorW(&c)) return false;
    argb = (argb & 0xFF000000) | (std::uint32_t(GetRValue(c.rgbResult)) << 16) | (std::uint32_t(GetGValue(c.rgbResult)) << 8) |
           GetBValue(c.rgbResult);
    return true;
}

// Paints the colour over squares a quarter of the height wide, but at least 4 pixels: height 40
// gives 10, height 12 gives 4 instead of 3. The minimum also keeps the loops' step above zero.
void desenharAmostra(HDC dc, RECT r, std::uint32_t argb, bool acrilico) {
    // The checkerboard shows through as much as the colour lets it.
    const int lado = std::max(4, int((r.bottom - r.top) / 4));
    const double alfa = (argb >> 24) / 255.0;
    const int cr = (argb >> 16) & 0xFF, cg = (argb >> 8) & 0xFF, cb = argb & 0xFF;
    for (int y = r.top; y < r.bottom; y += lado)
        for (int x = r.left; x < r.right; x += lado) {
            const int fundo = (((x - r.left) / lado + (y - r.top) / lado) & 1) ? 0xFF : 0xC0;
            // A rounded mix: black at alpha 0x80 gives 96 over a 0xC0 square and 127 over a 0xFF
            // one.
            auto mistura = [&](int c) { return int(c * alfa + fundo * (1 - alfa) + 0.5); };
            HBRUSH b = CreateSolidBrush(RGB(mistura(cr), mistura(cg), mistura(cb)));
            RECT q{x, y, std::min<LONG>(x + lado, r.right), std::min<LONG>(y + lado, r.bottom)};
            FillRect(dc, &q, b);
            // One brush per square, released at once, since a process can hold only a limited
            // number of GDI objects.
            DeleteObject(b);
        }
    if (acrilico) {
        // A light grain over the tint.
        for (int y = r.top + 1; y < r.bottom; y += 3)
            for (int x = r.left + ((y / 3) % 2) + 1; x < r.right; x += 3) SetPixel(dc, x, y, RGB(255, 255, 255));
    }
    // Drawn last, so that neither squares nor grain cover the frame.
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWTEXT));
}

}  // namespace painel
