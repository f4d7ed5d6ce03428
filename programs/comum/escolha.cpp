/*
 * Picks a window in steps: a lone one is taken without a reason, then the first owned by the
 * shell's process, then the one whose process started earliest. It works only on the values passed
 * in and asks the system nothing.
 */
#include "programs/comum/escolha.h"

namespace comum {

namespace {

std::string processos(const std::vector<JanelaCandidata>& c) {
    std::string s;
    for (const JanelaCandidata& j : c) s += (s.empty() ? "" : ", ") + std::to_string(j.processo);
    return s;
}

}  // namespace

Escolha escolherBarra(const std::vector<JanelaCandidata>& c, unsigned long concha) {
    Escolha r;
    if (c.empty()) return r;
    if (c.size() == 1) {
        r.indice = 0;
        return r;
    }
    const std::string varias =
        std::to_string(c.size()) + " janelas Shell_TrayWnd (processos " + processos(c) + "); escolhida a do processo ";
    if (concha != 0) {
        for (std::size_t i = 0; i < c.size(); ++i)
            if (c[i].processo == concha) {
                r.indice = i;
                r.porque = varias + std::to_string(c[i].processo) + ", dono da janela da concha (GetShellWindow)";
                return r;
            }
    }
    // No window belongs to the shell's process: the taskbar is normally the first to start.
    std::size_t melhor = 0;
    // Tells whether melhor holds a real time yet; until then it is just index 0, the fallback when
    // no time is known.
    bool conhecido = false;
    for (std::size_t i = 0; i < c.size(); ++i) {
        // Zero would otherwise win as the earliest: times 0, 50, 30 must give index 2. On equal
        // times the first one found stays.
        if (c[i].criado == 0) continue;
        if (!conhecido || c[i].criado < c[melhor].criado) melhor = i;
        conhecido = true;
    }
    r.indice = melhor;
    r.porque = varias + std::to_string(c[melhor].processo) +
               (concha == 0 ? ": não há janela da concha (GetShellWindow)"
                            : ": nenhuma é do processo " + std::to_string(concha) + ", dono da janela da concha") +
               (conhecido ? ", e é o processo que começou primeiro" : ", a primeira encontrada");
    return r;
}

}  // namespace comum
