// The programs' command lines share one style: every --help lists the program's options, and
// errors name the option they are about.
#include <gtest/gtest.h>

#include "programs/barra-simulada/opcoes.h"
#include "programs/ulo-anexar/opcoes.h"

namespace {

void listaTudo(const std::string& ajuda, std::initializer_list<const char*> partes) {
    for (const char* p : partes) EXPECT_NE(std::string::npos, ajuda.find(p)) << p << " em:\n" << ajuda;
}

TEST(Opcoes, AjudaDeCadaProgramaListaAsSuasOpcoes) {
    listaTudo(barrasimulada::ajudaDaBarra(),
              {"uso: barra-simulada [opções]", "-h,--help", "--barras N", "--preenchimento P", "--duracao S",
               "--rastro FICHEIRO", "--svg FICHEIRO", "--dll FICHEIRO", "--sem-tela", "--sem-componente", "--reiniciar",
               "--parar", "--tema-do-sistema claro|escuro", "--sucede P", "--epoca MS"});
    listaTudo(uloanexar::ajuda(), {"uso: ulo-anexar [opções]", "-h,--help", "--manter", "--dll FICHEIRO",
                                   "--diagnostico FICHEIRO", "13 a DLL não existe"});
}

TEST(Opcoes, ErrosNomeiamAOpcao) {
    struct Caso {
        std::vector<std::string> args;
        std::string erro;
    } barra[] = {
        {{"--barras", "17"}, "--barras: um número inteiro de 1 a 16"},
        {{"--barras"}, "--barras precisa de um valor"},
        {{"--preenchimento=azul"}, "--preenchimento: \"azul\" não é solido[:RRGGBB[:opacidade]], "
                                   "acrilico[:RRGGBB:opacidade], gradiente nem nenhum"},
        {{"--sem-tela=1"}, "--sem-tela não leva valor"},
        {{"--rastro="}, "--rastro: nome de ficheiro vazio"},
        {{"--tema-do-sistema", "azul"}, "--tema-do-sistema: \"azul\" não é claro nem escuro"},
        {{"--nada"}, "opção desconhecida: --nada"},
    };
    for (const auto& c : barra) {
        const auto r = barrasimulada::interpretarOpcoes(c.args);
        EXPECT_FALSE(r.opcoes);
        EXPECT_EQ(c.erro, r.erro);
    }
    const auto controle = barrasimulada::interpretarOpcoes({"--tema-do-sistema=claro"});
    ASSERT_TRUE(controle.opcoes) << controle.erro;
    EXPECT_EQ(int(barrasimulada::Opcoes::Controle::SistemaClaro), int(controle.opcoes->controle));

    EXPECT_EQ("--dll: nome de ficheiro vazio", uloanexar::interpretarOpcoes({"--dll", ""}).erro);
    EXPECT_EQ("--diagnostico precisa de um valor", uloanexar::interpretarOpcoes({"--diagnostico"}).erro);
    EXPECT_EQ("argumento desconhecido: extra", uloanexar::interpretarOpcoes({"--manter", "extra"}).erro);
    const auto a = uloanexar::interpretarOpcoes({"--manter", "--dll=x.dll", "--diagnostico", "d.dll"});
    ASSERT_TRUE(a.opcoes) << a.erro;
    EXPECT_TRUE(a.opcoes->manter);
    EXPECT_EQ("x.dll", a.opcoes->dll);
    EXPECT_EQ("d.dll", a.opcoes->diagnostico);
    EXPECT_TRUE(uloanexar::interpretarOpcoes({"/?"}).opcoes->ajuda);
}

}  // namespace
