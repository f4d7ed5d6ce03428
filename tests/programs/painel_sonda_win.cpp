// painel-sonda: for the pictures of ulo-painel. `menu X Y` does what the shell does when the
// user right-clicks the icon at X, Y; `cursor X Y` moves the pointer out of the way;
// `retangulo definicoes|menu` prints where the settings window or the open menu is, as
// WIDTHxHEIGHT+X+Y (nothing and exit 1 when it is not there).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "programs/ulo-painel/recursos.h"

namespace {

HWND procurar(const wchar_t* classe, const wchar_t* titulo) {
    HWND j = nullptr;
    for (int i = 0; i < 250 && !(j = FindWindowW(classe, titulo)); ++i) Sleep(20);
    return j;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring o = argc > 1 ? argv[1] : L"";
    if (o == L"retangulo" && argc == 3) {
        const bool menu = std::wcscmp(argv[2], L"menu") == 0;
        HWND j = menu ? procurar(L"#32768", nullptr) : procurar(L"#32770", L"ulo-painel — definições");
        RECT r;
        if (!j || !GetWindowRect(j, &r)) return 1;
        std::printf("%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
        return 0;
    }
    if ((o == L"menu" || o == L"cursor") && argc == 4) {
        const int x = std::wcstol(argv[2], nullptr, 10), y = std::wcstol(argv[3], nullptr, 10);
        SetCursorPos(x, y);
        if (o == L"cursor") return 0;
        HWND j = procurar(PAINEL_CLASSE, nullptr);
        if (!j) {
            std::fprintf(stderr, "painel-sonda: nenhum ulo-painel a correr\n");
            return 1;
        }
        DWORD processo = 0;
        GetWindowThreadProcessId(j, &processo);
        AllowSetForegroundWindow(processo);
        PostMessageW(j, PAINEL_MSG_ICONE, MAKEWPARAM(x, y), MAKELPARAM(WM_CONTEXTMENU, 1));
        return 0;
    }
    std::fprintf(stderr, "uso: painel-sonda menu X Y | cursor X Y | retangulo definicoes|menu\n");
    return 2;
}
