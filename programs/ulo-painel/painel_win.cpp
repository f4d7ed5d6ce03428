// ulo-painel: lives in the notification area and keeps the look the user chose on the
// taskbar. One per session: a second start hands its command line to the first.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "programs/comum/sistema_win.h"
#include "programs/comum/terminal.h"
#include "programs/ulo-painel/aplicacao_win.h"
#include "programs/ulo-painel/arquivo_win.h"
#include "programs/ulo-painel/arranque_win.h"
#include "programs/ulo-painel/guardiao_win.h"
#include "programs/ulo-painel/opcoes.h"
#include "programs/ulo-painel/recursos.h"
#include "programs/ulo-painel/regra_win.h"

namespace painel {

namespace {

using comum::larga;
using comum::utf8;

// The rule's pause between looks, as a timer of the hidden window.
constexpr UINT_PTR temporizadorDaRegra = 1;
// How long a command waits for the look to reach the taskbar (an attach included).
constexpr DWORD prazoDeEntregaMs = 10000;
// How long a second start waits for the first one's window, and for its answer.
constexpr ULONGLONG prazoDaJanelaMs = 15000;
// Must stay above prazoDeEntregaMs: executar may hold its answer for those 10 s while the second
// start waits here.
constexpr UINT prazoDaRespostaMs = 30000;
// The opacity steps of the menu.
constexpr int passosDeOpacidade[] = {100, 80, 60, 40, 20};

// The running one's state; lives until the process ends.
struct Residente {
    HWND janela = nullptr;
    std::wstring arquivo;
    Definicoes definicoes;
    std::optional<Definicoes> previa;  // shown while the settings window is being changed
    std::string aviso;                 // the settings file that could not be read
    // Null until residente has made the window. CreateWindowExW already sends messages to
    // procedimento, hence the null tests on the paths a message can take.
    Guardiao* guardiao = nullptr;
    VigiaDeJanelas* vigia = nullptr;
    // The last answer of haJanelaMaximizada. aplicar clears it when the rule is off, and the timer
    // compares with it to reapply the look only on a change.
    bool maximizada = false;
    // True only after the shell accepted NIM_ADD; without a taskbar the icon stays pending until
    // TaskbarCreated.
    bool iconeNaArea = false;
    HICON icone = nullptr;
    Aparencia doIcone;  // the look its picture shows
    UINT taskbarCreated = 0;
    // Makes sair run once, though the menu, a handed-over --sair, WM_CLOSE and the end of the
    // session can all ask for it.
    bool saindo = false;
};
Residente r;

// Where a message goes: the error stream if there is one (scripts, tests), else the console
// this was started from, else a message box.
void dizer(const std::string& texto, bool erro = true) {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (h && h != INVALID_HANDLE_VALUE) {
        comum::escrever(comum::Fluxo::Erro, "ulo-painel: " + texto + "\n");
        return;
    }
    // Fails when the parent has no console, and then the message box is what remains; it blocks
    // until the user closes it.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // Opened by name, because the standard error handle has just been found missing.
        HANDLE c = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (c != INVALID_HANDLE_VALUE) {
            // The leading newline leaves the line where the shell may already have printed its
            // prompt, as it does not wait for a window program.
            const std::wstring w = larga("\nulo-painel: " + texto + "\n");
            DWORD n = 0;
            WriteConsoleW(c, w.data(), DWORD(w.size()), &n, nullptr);
            CloseHandle(c);
            FreeConsole();
            return;
        }
        FreeConsole();
    }
    MessageBoxW(nullptr, larga(texto).c_str(), L"ulo-painel", MB_OK | (erro ? MB_ICONERROR : MB_ICONINFORMATION));
}

// ---- The icon's picture: a small taskbar in the look's colour.

HICON desenharIcone(const Aparencia& a) {
    const int lado = GetSystemMetrics(SM_CXSMICON);
    BITMAPV5HEADER b{};
    b.bV5Size = sizeof b;
    b.bV5Width = lado;
    // A negative height makes the bitmap top-down, so that row 0 is the top one and p[y * lado +
    // x] needs no flipping.
    b.bV5Height = -lado;
    b.bV5Planes = 1;
    b.bV5BitCount = 32;
    b.bV5Compression = BI_BITFIELDS;
    b.bV5RedMask = 0x00FF0000;
    b.bV5GreenMask = 0x0000FF00;
    b.bV5BlueMask = 0x000000FF;
    b.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC dc = GetDC(nullptr);
    HBITMAP cores = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&b), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, dc);
    if (!cores) return LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    auto* p = static_cast<std::uint32_t*>(bits);
    // A screen (light, framed) with the taskbar along its bottom third.
    const std::uint32_t moldura = 0xFF404040, ecra = 0xFFF3F3F3;
    // The alpha is replaced by FF, so a faint look still gives a visible icon: 80FF0000 (alpha
    // first) is drawn as FFFF0000.
    const std::uint32_t barra = a.tipo == Aparencia::Tipo::Normal ? 0xFF9A9A9A : (0xFF000000 | (a.argb & 0xFFFFFF));
    // With a side of 16 this is 16 - 5 - 1 = 10: rows 10 to 14 are the bar and row 15 is the
    // frame.
    const int topoDaBarra = lado - lado / 3 - 1;
    for (int y = 0; y < lado; ++y)
        for (int x = 0; x < lado; ++x) {
            const bool borda = x == 0 || y == 0 || x == lado - 1 || y == lado - 1;
            // The frame wins over the bar. For acrylic, every other bar pixel is then halved and
            // given the 404040 bits: white FFFFFF becomes 7F7F7F, black becomes 404040.
            std::uint32_t c = borda ? moldura : (y >= topoDaBarra ? barra : ecra);
            // Acrylic: a fine texture over the tint.
            if (!borda && y >= topoDaBarra && a.tipo == Aparencia::Tipo::Acrilico && ((x + y) & 1))
                c = 0xFF000000 | ((c & 0xFEFEFE) >> 1) | 0x404040;
            p[y * lado + x] = c;
        }
    HBITMAP mascara = CreateBitmap(lado, lado, 1, 1, nullptr);
    ICONINFO ii{};
    ii.fIcon = TRUE;
    ii.hbmMask = mascara;
    ii.hbmColor = cores;
    HICON icone = CreateIconIndirect(&ii);
    // CreateIconIndirect makes its own copies of both bitmaps, so these are freed whether or not
    // it succeeded.
    DeleteObject(mascara);
    DeleteObject(cores);
    return icone ? icone : LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
}

// The look to show now. A preview replaces the saved settings as a whole, its rule included, so
// the settings window can try the rule out before saving.
Aparencia efetiva() { return aparenciaEfetiva(r.previa ? *r.previa : r.definicoes, r.maximizada); }

std::wstring dica() {
    std::string t = "ulo-painel: " + descricao(efetiva());
    if (r.definicoes.regra.ativa)
        t += r.maximizada ? " (janela maximizada)" : "";
    const std::string e = r.guardiao ? r.guardiao->estado() : std::string();
    // The state takes a second line only when there is something to tell: a look other than Normal
    // is wanted and the state does not begin with "ligado".
    if (efetiva().tipo != Aparencia::Tipo::Normal && e.rfind("ligado", 0) != 0 && !e.empty()) t += "\n" + e;
    std::wstring w = larga(t);
    // szTip holds 128 characters with the final zero, so a longer text becomes 126 characters plus
    // the ellipsis, 127 in all.
    if (w.size() > 127) w = w.substr(0, 126) + L"…";
    return w;
}

NOTIFYICONDATAW dadosDoIcone() {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = r.janela;
    d.uID = 1;
    d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    d.uCallbackMessage = PAINEL_MSG_ICONE;
    d.hIcon = r.icone;
    const std::wstring t = dica();
    lstrcpynW(d.szTip, t.c_str(), ARRAYSIZE(d.szTip));
    return d;
}

// Redraws the picture only when the look differs from the one drawn last, but refreshes the
// tooltip in any case, since the guardian's state can change under the same look.
void atualizarIcone() {
    const Aparencia a = efetiva();
    if (!r.icone || !(a == r.doIcone) || a.tipo != r.doIcone.tipo) {
        HICON velho = r.icone;
        r.icone = desenharIcone(a);
        r.doIcone = a;
        SendMessageW(r.janela, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(r.icone));
        // The shell is given the new icon before the old one is destroyed, so that it is not left
        // pointing to a dead handle.
        if (velho && r.iconeNaArea) {
            NOTIFYICONDATAW d = dadosDoIcone();
            Shell_NotifyIconW(NIM_MODIFY, &d);
            DestroyIcon(velho);
            return;
        }
        if (velho) DestroyIcon(velho);
    }
    if (r.iconeNaArea) {
        NOTIFYICONDATAW d = dadosDoIcone();
        Shell_NotifyIconW(NIM_MODIFY, &d);
    }
}

// Puts the icon in the notification area (again after the shell restarted).
void acrescentarIcone() {
    if (!r.icone) {
        r.doIcone = efetiva();
        r.icone = desenharIcone(r.doIcone);
    }
    NOTIFYICONDATAW d = dadosDoIcone();
    // An icon with the same window and id would make NIM_ADD fail, so any leftover goes first.
    // When there is none this call fails and its result does not matter.
    Shell_NotifyIconW(NIM_DELETE, &d);
    r.iconeNaArea = Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
    if (r.iconeNaArea) {
        // The version is set after each add. Version 4 puts the event in the low word of lParam,
        // where procedimento reads it, and brings NIN_SELECT and NIN_KEYSELECT.
        d.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &d);
        registrar("ícone acrescentado à área de notificação");
    } else {
        registrar("o ícone não entrou na área de notificação (não há barra?); volto a tentar quando a barra avisar");
    }
}

// Needs r.janela still alive, since the shell knows the icon by window and id; sair therefore
// calls it before DestroyWindow.
void tirarIcone() {
    if (!r.iconeNaArea) return;
    NOTIFYICONDATAW d = dadosDoIcone();
    Shell_NotifyIconW(NIM_DELETE, &d);
    r.iconeNaArea = false;
}

// ---- The look.

void aplicar() {
    // The one path from the settings to the taskbar: it sets the watcher by the rule, brings
    // r.maximizada up to date, and only then works out the look for the guardian and the icon.
    // Call it after any change to the settings, the preview or r.maximizada.
    if (r.vigia) {
        const Definicoes& d = r.previa ? *r.previa : r.definicoes;
        // The hooks report only what happens from now on, so a window that is already maximised
        // has to be looked for here.
        if (r.vigia->ligar(d.regra.ativa) && d.regra.ativa) r.maximizada = haJanelaMaximizada();
        if (!d.regra.ativa) r.maximizada = false;
    }
    if (r.guardiao) r.guardiao->querer(efetiva());
    atualizarIcone();
}

// "" or why the settings were not written.
std::string guardar() {
    std::string e = guardarDefinicoes(r.arquivo, r.definicoes);
    if (!e.empty()) registrar("não consegui guardar as definições: " + e);
    return e;
}

// The look is applied even when it could not be written, so the user sees it for this session; the
// returned error only feeds the exit code.
std::string mudarAparencia(const Aparencia& a) {
    r.definicoes.aparencia = a;
    std::string e = guardar();
    aplicar();
    return e;
}

// The start with Windows is changed first and the setting follows only if that worked, so a
// failure leaves the setting as it was.
std::string mudarInicio(bool sim) {
    std::string e = definirInicioComOWindows(sim);
    if (!e.empty()) {
        registrar(e);
        return e;
    }
    registrar(sim ? "inicia com o Windows" : "já não inicia com o Windows");
    r.definicoes.iniciarComOWindows = sim;
    return guardar();
}

// The order matters: the watcher stops first so that the rule asks for no new look, the guardian
// ends while the window it reports to exists, and the icon goes before its window. DestroyWindow
// then leads through WM_DESTROY to the end of the message loop.
void sair() {
    if (r.saindo) return;
    r.saindo = true;
    registrar("a terminar: a barra volta ao normal");
    if (r.vigia) r.vigia->ligar(false);
    if (r.guardiao) r.guardiao->terminar(3000);
    tirarIcone();
    DestroyWindow(r.janela);
}

// ---- A command handed over by a second start.

int executar(const Comando& c) {
    if (c.sair) {
        // Posted, not called: the second start gets its answer before this window is destroyed.
        PostMessageW(r.janela, WM_COMMAND, IDM_SAIR, 0);
        return saidaOk;
    }
    int saida = saidaOk;
    // A failed write outranks a failed delivery: once saida is saidaNaoGuardado, the wait below no
    // longer changes it.
    if (c.iniciarComOWindows && !mudarInicio(*c.iniciarComOWindows).empty()) saida = saidaNaoGuardado;
    if (c.aparencia) {
        if (!mudarAparencia(*c.aparencia).empty()) saida = saidaNaoGuardado;
        // mudarAparencia has already passed the look on through aplicar; asking again gives the
        // number to wait for.
        const std::uint64_t n = r.guardiao->querer(efetiva());
        // Blocks the window's thread for up to 10 s, and the second start with it, so that its
        // exit code can tell whether the look arrived.
        if (!r.guardiao->esperarEntrega(n, prazoDeEntregaMs) && saida == saidaOk) saida = saidaNaoEntregue;
        atualizarIcone();
    }
    if (c.vazio()) abrirDefinicoes(r.janela);
    return saida;
}

// Undoes the packing of entregar: "--cor", zero, "FF0000", zero gives two arguments. Bytes after
// the last zero are dropped, and no data gives an empty list, which means opening the settings.
std::vector<std::string> argumentosDaCopia(const COPYDATASTRUCT& cd) {
    std::vector<std::string> args;
    const char* p = static_cast<const char*>(cd.lpData);
    std::string atual;
    for (DWORD i = 0; p && i < cd.cbData; ++i) {
        if (p[i] == '\0') args.push_back(std::exchange(atual, {}));
        else atual += p[i];
    }
    return args;
}

// ---- The icon's menu.

void mostrarMenu() {
    HMENU m = CreatePopupMenu();
    HMENU opacidades = CreatePopupMenu();
    // The ticks follow the saved look, not the preview or the one the rule is showing.
    const Aparencia atual = r.definicoes.aparencia;
    const auto& nomes = aparenciasComNome();
    // The ids start at 100 and IDM_ESCOLHER_COR is 130, so there is room for 30 named looks before
    // they collide.
    for (size_t i = 0; i < nomes.size(); ++i)
        AppendMenuW(m, MF_STRING | (atual == nomes[i].aparencia ? MF_CHECKED : 0), IDM_APARENCIA_PRIMEIRA + i,
                    larga(nomes[i].nome).c_str());
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING, IDM_ESCOLHER_COR, L"Escolher cor…");
    const bool semCor = atual.tipo == Aparencia::Tipo::Normal;
    // A step is ticked only on an exact match: at 50 % none is.
    for (size_t k = 0; k < std::size(passosDeOpacidade); ++k)
        AppendMenuW(opacidades, MF_STRING | (!semCor && opacidade(atual.argb) == passosDeOpacidade[k] ? MF_CHECKED : 0),
                    IDM_OPACIDADE_PRIMEIRA + k, (std::to_wstring(passosDeOpacidade[k]) + L" %").c_str());
    AppendMenuW(m, MF_POPUP | (semCor ? MF_GRAYED : 0), reinterpret_cast<UINT_PTR>(opacidades), L"Opacidade");
    AppendMenuW(m, MF_STRING | (atual.tipo == Aparencia::Tipo::Acrilico ? MF_CHECKED : 0), IDM_ACRILICO, L"Acrílico");
    AppendMenuW(m, MF_STRING | (semCor ? MF_CHECKED : 0), IDM_NORMAL, L"Normal");
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING, IDM_DEFINICOES, L"Definições…");
    // Asked anew at each opening instead of taken from r.definicoes, which may no longer match.
    AppendMenuW(m, MF_STRING | (iniciaComOWindows() ? MF_CHECKED : 0), IDM_INICIAR, L"Iniciar com o Windows");
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING, IDM_SAIR, L"Sair");
    SetMenuDefaultItem(m, IDM_DEFINICOES, FALSE);
    POINT p;
    GetCursorPos(&p);
    // The menu closes when the user clicks elsewhere only if its owner is in front.
    SetForegroundWindow(r.janela);
    // Without TPM_RETURNCMD the choice comes back as WM_COMMAND, the same way a handed-over --sair
    // arrives, and ends in aoComando.
    TrackPopupMenuEx(m, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | (GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : 0),
                     p.x, p.y, r.janela, nullptr);
    // An empty message after the menu makes the switch to this window complete; otherwise the next
    // menu could close as soon as it opens.
    PostMessageW(r.janela, WM_NULL, 0, 0);
    // Destroys the opacity submenu too, as it is attached to this menu.
    DestroyMenu(m);
}

void aoComando(UINT id) {
    const auto& nomes = aparenciasComNome();
    // A copy of the saved look, changed field by field below, so that a new colour keeps the
    // acrylic and a new opacity keeps the colour.
    Aparencia a = r.definicoes.aparencia;
    if (id >= IDM_APARENCIA_PRIMEIRA && id < IDM_APARENCIA_PRIMEIRA + nomes.size()) {
        mudarAparencia(nomes[id - IDM_APARENCIA_PRIMEIRA].aparencia);
    } else if (id == IDM_ESCOLHER_COR) {
        std::uint32_t argb = a.argb;
        // False leaves the look alone: nothing is saved or applied.
        if (escolherCor(r.janela, argb)) {
            if (a.tipo == Aparencia::Tipo::Normal) a.tipo = Aparencia::Tipo::Cor;
            a.argb = argb;
            mudarAparencia(a);
        }
    } else if (id >= IDM_OPACIDADE_PRIMEIRA && id < IDM_OPACIDADE_PRIMEIRA + std::size(passosDeOpacidade)) {
        // Normal has no colour of its own to make translucent, so an opacity chosen from there
        // turns it into a plain colour.
        if (a.tipo == Aparencia::Tipo::Normal) a.tipo = Aparencia::Tipo::Cor;
        // Id 142 is index 2, so 60 %.
        a.argb = comOpacidade(a.argb, passosDeOpacidade[id - IDM_OPACIDADE_PRIMEIRA]);
        mudarAparencia(a);
    } else if (id == IDM_ACRILICO) {
        // Acrylic off goes back to the plain colour.
        a.tipo = a.tipo == Aparencia::Tipo::Acrilico ? Aparencia::Tipo::Cor : Aparencia::Tipo::Acrilico;
        mudarAparencia(a);
    } else if (id == IDM_NORMAL) {
        // Only the type changes; argb stays, so that acrylic or an opacity chosen later brings the
        // same colour back.
        a.tipo = Aparencia::Tipo::Normal;
        mudarAparencia(a);
    } else if (id == IDM_DEFINICOES) {
        abrirDefinicoes(r.janela);
    } else if (id == IDM_INICIAR) {
        mudarInicio(!iniciaComOWindows());
    } else if (id == IDM_SAIR) {
        sair();
    }
}

LRESULT CALLBACK procedimento(HWND j, UINT m, WPARAM w, LPARAM l) {
    // The number is known only at run time, so it cannot be a case label. It is 0 until
    // registered, and WM_NULL is 0 too, hence the second test.
    if (m == r.taskbarCreated && m != 0) {
        // The shell (re)started: its notification area is new and so may be the taskbar's host.
        registrar("a barra avisou que foi criada (TaskbarCreated)");
        acrescentarIcone();
        if (r.guardiao) r.guardiao->barraCriada();
        return 0;
    }
    switch (m) {
        case PAINEL_MSG_ICONE:
            switch (LOWORD(l)) {
                case WM_CONTEXTMENU:
                case WM_RBUTTONUP: mostrarMenu(); break;
                case NIN_SELECT:
                case NIN_KEYSELECT:
                case WM_LBUTTONDBLCLK: abrirDefinicoes(j); break;
                default: break;
            }
            return 0;
        // Posted to this window on the guardian's behalf: its constructor receives this message
        // number. The tooltip and the settings window both show its state.
        case PAINEL_MSG_LIGACAO:
            atualizarIcone();
            estadoMudou();
            return 0;
        case WM_COMMAND: aoComando(LOWORD(w)); return 0;
        case WM_TIMER:
            if (w == temporizadorDaRegra && r.vigia) {
                // Released before looking, so that an event arriving during the look can arm the
                // timer again and is not lost.
                r.vigia->tempoPassou();
                const bool agora = haJanelaMaximizada();
                if (agora != r.maximizada) {
                    r.maximizada = agora;
                    registrar(agora ? "há uma janela maximizada" : "já não há janela maximizada");
                    aplicar();
                }
            }
            return 0;
        case WM_COPYDATA: {
            const auto* cd = reinterpret_cast<const COPYDATASTRUCT*>(l);
            // Zero is also what a window that does not handle the message would give, and entregar
            // takes it as no answer.
            if (!cd || cd->dwData != PAINEL_COPIA_ARGUMENTOS) return 0;
            const std::vector<std::string> args = argumentosDaCopia(*cd);
            std::string juntos;
            for (const auto& a : args) juntos += " " + a;
            registrar("comando de outro arranque:" + (juntos.empty() ? std::string(" (nenhum: abrir as definições)") : juntos));
            const InterpretacaoDoComando in = interpretarComando(args);
            // Exit codes travel one higher to keep 0 free: saidaOk goes as 1 and saidaUso as 3,
            // and entregar subtracts the 1.
            if (!in.comando) return 1 + saidaUso;
            return 1 + executar(*in.comando);
        }
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            // w is zero when the session is not ending after all, and then the program goes on.
            // Otherwise the work is done inside the message, as Windows may end the process once
            // it returns.
            if (w) sair();
            return 0;
        case WM_CLOSE: sair(); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: break;
    }
    return DefWindowProcW(j, m, w, l);
}

// Reached with no arguments or with --arranque, which may carry a look or a start choice; for
// other commands wWinMain starts a resident and hands them over. Returns when the message loop
// ends.
int residente(const Comando& c) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    r.arquivo = arquivoDasDefinicoes();
    Carregadas carregadas = carregarDefinicoes(r.arquivo);
    r.definicoes = std::move(carregadas.definicoes);
    r.aviso = carregadas.aviso;
    registrar("início (" + utf8(r.arquivo) + ")");
    if (!r.aviso.empty()) registrar(r.aviso);

    r.taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    WNDCLASSW classe{};
    classe.lpfnWndProc = procedimento;
    classe.hInstance = GetModuleHandleW(nullptr);
    classe.lpszClassName = PAINEL_CLASSE;
    RegisterClassW(&classe);
    // Top-level (never shown): message-only windows hear no broadcasts.
    r.janela = CreateWindowExW(WS_EX_TOOLWINDOW, PAINEL_CLASSE, L"ulo-painel", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               classe.hInstance, nullptr);
    if (!r.janela) {
        dizer("não consegui criar a janela do painel (erro " + std::to_string(GetLastError()) + ")");
        return saidaSemPainel;
    }
    // The shell's broadcast crosses integrity levels only when allowed.
    ChangeWindowMessageFilterEx(r.janela, r.taskbarCreated, MSGFLT_ALLOW, nullptr);
    // Both need the window's handle, so they come after it, and before the first aplicar, which
    // skips whichever is null.
    r.guardiao = new Guardiao(r.janela, PAINEL_MSG_LIGACAO);
    r.vigia = new VigiaDeJanelas(r.janela, temporizadorDaRegra);
    r.guardiao->iniciar();
    if (c.iniciarComOWindows) mudarInicio(*c.iniciarComOWindows);
    if (c.aparencia) mudarAparencia(*c.aparencia);
    aplicar();
    acrescentarIcone();
    // A settings file that could not be read opens the window even with --arranque, so that the
    // user sees the warning.
    if (c.vazio() || !r.aviso.empty()) abrirDefinicoes(r.janela);

    MSG m;
    // Stops on WM_QUIT (0) and also on an error (-1), which a plain truth test would take for a
    // message.
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (mensagemDasDefinicoes(m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    registrar("fim");
    return saidaOk;
}

// ---- A second start.

HWND janelaDoResidente(ULONGLONG prazoMs) {
    const ULONGLONG limite = GetTickCount64() + prazoMs;
    for (;;) {
        // Looks before checking the time, so a limit of 0 still gives one look.
        if (HWND j = FindWindowW(PAINEL_CLASSE, nullptr)) return j;
        if (GetTickCount64() >= limite) return nullptr;
        Sleep(20);
    }
}

bool iniciarResidente() {
    // CreateProcessW may write into the command line, so it needs a buffer of its own. The quotes
    // keep a path with spaces whole, and --arranque keeps the settings window shut.
    std::wstring linha = L"\"" + estePrograma() + L"\" --arranque";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, linha.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// Sends the arguments to the running one and turns its answer into this process's exit code. The
// raw arguments go over, not c, and are parsed again there; c only steers what is done on this
// side.
int entregar(const Comando& c, const std::vector<std::string>& args, bool iniciarSeFaltar) {
    // With iniciarSeFaltar no other one held the mutex, so one look is enough. Otherwise another
    // one exists and may still be making its window, which is worth up to 15 s.
    HWND j = janelaDoResidente(iniciarSeFaltar ? 0 : prazoDaJanelaMs);
    // Nothing is left to end, so --sair counts as done.
    if (!j && c.sair) return saidaOk;
    if (!j && iniciarSeFaltar) {
        if (!iniciarResidente()) {
            dizer("não consegui iniciar o ulo-painel (erro " + std::to_string(GetLastError()) + ")");
            return saidaSemPainel;
        }
        j = janelaDoResidente(prazoDaJanelaMs);
    }
    if (!j) {
        dizer("o ulo-painel que corre não respondeu");
        return saidaSemPainel;
    }
    DWORD processo = 0;
    GetWindowThreadProcessId(j, &processo);
    // The settings window it opens may come to the front.
    AllowSetForegroundWindow(processo);
    std::string dados;
    // Each argument ends with its own zero byte, the last one too, because argumentosDaCopia keeps
    // only ended ones.
    for (const auto& a : args) dados += a + '\0';
    COPYDATASTRUCT cd{PAINEL_COPIA_ARGUMENTOS, DWORD(dados.size()), dados.data()};
    DWORD_PTR resposta = 0;
    // WM_COPYDATA has to be sent, not posted: dados must stay valid until the other process has
    // read it, and the answer comes back as the result.
    if (!SendMessageTimeoutW(j, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cd), SMTO_NORMAL, prazoDaRespostaMs, &resposta) ||
        resposta == 0) {
        dizer("o ulo-painel que corre não respondeu");
        return saidaSemPainel;
    }
    const int saida = int(resposta) - 1;
    if (c.sair) {
        // Gone before this returns, so that nothing of it holds its files.
        HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, processo);
        // No handle usually means that the process is already gone, so there is nothing to wait
        // for.
        if (h) {
            WaitForSingleObject(h, prazoDaRespostaMs);
            CloseHandle(h);
        }
    }
    if (saida == saidaNaoEntregue) dizer("guardada, mas nenhuma barra de tarefas com o componente a recebeu ainda");
    if (saida == saidaNaoGuardado) dizer("não consegui gravar as definições (o registo do painel diz porquê)");
    return saida;
}

}  // namespace

// ---- What the settings window asks.

const Definicoes& definicoesAtuais() { return r.definicoes; }

// Null ends the preview and goes back to the saved settings. Nothing is written either way.
void mostrarPrevia(const Definicoes* d) {
    if (d) r.previa = *d;
    else r.previa.reset();
    aplicar();
}

void guardarNovas(const Definicoes& d) {
    // Kept aside because the field is overwritten below with the state Windows has now; comparing
    // the two shows whether there is a change to make.
    const bool inicio = d.iniciarComOWindows;
    r.previa.reset();
    const Definicoes lidas = r.definicoes;
    r.definicoes = d;
    // Carried over from the settings in force instead of taken from the caller's copy.
    r.definicoes.lido = lidas.lido;
    r.definicoes.iniciarComOWindows = iniciaComOWindows();
    if (inicio != r.definicoes.iniciarComOWindows) mudarInicio(inicio);
    else guardar();
    aplicar();
}

std::string textoDeEstado() {
    std::string t;
    if (!r.aviso.empty()) t = r.aviso + "\n";
    if (r.guardiao) t += "Estado: " + r.guardiao->estado();
    return t;
}

}  // namespace painel

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace painel;
    const std::vector<std::string> args = comum::argumentos();
    const InterpretacaoDoComando in = interpretarComando(args);
    if (!in.comando) {
        dizer(in.erro + "\nuse ulo-painel --help para ver as opções");
        return saidaUso;
    }
    const Comando& c = *in.comando;
    if (c.ajuda) {
        dizer(ajuda(), false);
        return saidaOk;
    }
    // Only the existence of the name matters, so ownership is not asked for. The call also
    // succeeds when the name exists, and GetLastError, read at once, tells the two apart.
    HANDLE unico = CreateMutexW(nullptr, FALSE, PAINEL_MUTEX);
    const bool haOutro = GetLastError() == ERROR_ALREADY_EXISTS;
    if (haOutro) {
        CloseHandle(unico);
        return entregar(c, args, false);
    }
    // The mutex is closed before a resident is started: while this handle is open the child would
    // find the name taken and act as a second start itself.
    if (!c.vazio() && !c.arranque) {
        // A command for the running one, and none runs: one is started, then told.
        CloseHandle(unico);
        if (c.sair) return saidaOk;
        return entregar(c, args, true);
    }
    // The mutex stays open for as long as the resident runs; that is what sends later starts to
    // entregar.
    const int saida = residente(c);
    CloseHandle(unico);
    ExitProcess(UINT(saida));
}
