/*
 * Gathers the windows of the taskbar's class with their processes, adds start times when there are
 * several, and lets escolherBarra pick one. With no candidate, the result keeps process 0.
 */
#include "programs/comum/barra_win.h"

#include <vector>

#include "programs/comum/escolha.h"

namespace comum {

namespace {

std::uint64_t inicioDoProcesso(DWORD processo) {
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processo);
    if (!p) return 0;
    FILETIME criado{}, fim{}, nucleo{}, usuario{};
    const bool ok = GetProcessTimes(p, &criado, &fim, &nucleo, &usuario) != 0;
    CloseHandle(p);
    // The high half is widened before the shift, since shifting 32 bits by 32 is undefined. Zero
    // stands for unknown.
    return ok ? (std::uint64_t(criado.dwHighDateTime) << 32) | criado.dwLowDateTime : 0;
}

}  // namespace

Barra barraDaSessao() {
    std::vector<JanelaCandidata> candidatas;
    for (HWND j = FindWindowExW(nullptr, nullptr, L"Shell_TrayWnd", nullptr); j && candidatas.size() < 64;
         j = FindWindowExW(nullptr, j, L"Shell_TrayWnd", nullptr)) {
        DWORD processo = 0;
        // A window may vanish between being found and being asked; it is then left out.
        if (!GetWindowThreadProcessId(j, &processo) || processo == 0) continue;
        candidatas.push_back({reinterpret_cast<std::uintptr_t>(j), processo, 0});
    }
    // Start times only settle a choice among several, so a single window costs no process opening.
    if (candidatas.size() > 1)
        for (JanelaCandidata& c : candidatas) c.criado = inicioDoProcesso(c.processo);
    DWORD concha = 0;
    if (HWND c = GetShellWindow()) GetWindowThreadProcessId(c, &concha);
    const Escolha e = escolherBarra(candidatas, concha);
    Barra b;
    if (!e.indice) return b;
    b.janela = reinterpret_cast<HWND>(candidatas[*e.indice].janela);
    b.processo = candidatas[*e.indice].processo;
    b.porque = e.porque;
    return b;
}

}  // namespace comum
