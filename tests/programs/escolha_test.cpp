// Which "Shell_TrayWnd" window the programs take for the taskbar.
#include <gtest/gtest.h>

#include "programs/comum/escolha.h"

namespace {

using comum::JanelaCandidata;

// One row of the table. In a candidate such as {2, 66, 20} the second number is its process and
// the third when that process started, 0 when unknown.
struct Caso {
    const char* nome;
    std::vector<JanelaCandidata> candidatas;
    // Process that owns the shell's window; 0 when there is no such window.
    unsigned long concha;
    // Position in `candidatas`, not a process number; nullopt only when the list is empty.
    std::optional<std::size_t> escolhida;
    const char* porque;  // a piece of the reason; nullptr: no reason is given
};

TEST(EscolhaDaBarra, PrefereOProcessoDaConchaEDizPorqueQuandoHaVarias) {
    // Owning the shell's window outranks starting first: with processes 66 (start 5) and 40 (start
    // 10) and shell 40, index 1 wins. Without a shell, or with one that owns no candidate, the
    // earliest known start decides.
    const Caso casos[] = {
        {"nenhuma janela", {}, 7, std::nullopt, nullptr},
        {"uma só, mesmo sem concha", {{1, 40, 9}}, 0, 0, nullptr},
        {"uma só, de outro processo que a concha", {{1, 40, 9}}, 7, 0, nullptr},
        {"o engodo começou depois e está à frente", {{2, 66, 20}, {1, 40, 10}}, 40, 1,
         "escolhida a do processo 40, dono da janela da concha"},
        {"o engodo começou antes", {{2, 66, 5}, {1, 40, 10}}, 40, 1, "dono da janela da concha"},
        {"sem concha: a que começou primeiro", {{2, 66, 20}, {1, 40, 10}}, 0, 1,
         "não há janela da concha (GetShellWindow), e é o processo que começou primeiro"},
        {"concha de um terceiro: a que começou primeiro", {{2, 66, 20}, {1, 40, 10}, {3, 77, 30}}, 99, 1,
         "nenhuma é do processo 99"},
        {"sem tempos conhecidos: a primeira", {{2, 66, 0}, {1, 40, 0}}, 0, 0, "a primeira encontrada"},
        {"um tempo desconhecido não ganha", {{2, 66, 0}, {1, 40, 10}}, 0, 1, "começou primeiro"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        comum::Escolha e;
        e.indice = 12345;
        e.porque = "por preencher";
        e = comum::escolherBarra(c.candidatas, c.concha);
        // Both sides are optionals, so nullopt matches only nullopt and index 0 is not mistaken
        // for no choice.
        EXPECT_EQ(c.escolhida, e.indice) << "escolhida: " << (e.indice ? std::to_string(*e.indice) : "nenhuma");
        if (c.porque) EXPECT_NE(std::string::npos, e.porque.find(c.porque)) << e.porque;
        else EXPECT_EQ("", e.porque);
        // Every window's process is named when there are several.
        if (c.candidatas.size() > 1) {
            for (const JanelaCandidata& j : c.candidatas) {
                EXPECT_NE(std::string::npos, e.porque.find(std::to_string(j.processo))) << e.porque;
            }
        }
    }
}

}  // namespace
