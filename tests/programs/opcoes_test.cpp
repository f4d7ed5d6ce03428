// The programs' command lines share one style: every --help lists the program's options, and
// errors name the option they are about.
#include <gtest/gtest.h>

#include "programs/barra-simulada/opcoes.h"
#include "programs/ulo-anexar/opcoes.h"
#include "programs/ulo-cor/comando.h"

#include <cctype>

namespace {

// Each part is looked for as a plain substring, so the order and layout of the help are free, but
// the spacing inside a part, such as "--barras N", must match exactly. EXPECT lets one run report
// every missing part, each with the whole help text.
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
    // Values come both as a separate argument and after "=". A missing value ("--barras" at the
    // end) and an empty one ("--rastro=") are different errors with different texts.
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
    // The option that failed with "azul" passes with "claro", which shows that the value was
    // refused and not the option. ASSERT ends the test before an empty result could be
    // dereferenced.
    const auto controle = barrasimulada::interpretarOpcoes({"--tema-do-sistema=claro"});
    ASSERT_TRUE(controle.opcoes) << controle.erro;
    EXPECT_EQ(int(barrasimulada::Opcoes::Controle::SistemaClaro), int(controle.opcoes->controle));

    // An empty string as its own argument counts as a value given and is then refused as a file
    // name; "--diagnostico" with nothing after it has no value at all.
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

// The English words of CLI11 that a user could meet, as whole words.
std::vector<std::string> palavrasInglesas(const std::string& texto) {
    // The search is case-sensitive, so a word that may appear in several forms is listed in each
    // one.
    static const char* const inglesas[] = {"Usage", "OPTIONS", "Options", "Positionals", "POSITIONALS", "REQUIRED",
                                           "Needs", "Excludes", "Env", "TEXT", "INT", "UINT", "FLOAT", "Expected",
                                           "required", "missing", "arguments", "following", "expected", "Could",
                                           "convert", "flag", "override", "given", "was"};
    std::vector<std::string> achadas;
    for (const char* p : inglesas) {
        const std::string w = p;
        // The search resumes one character further on, since a rejected match inside a longer word
        // may be followed by a whole one. In "UINT INT", "INT" is first found at 1 and refused
        // because of the U, then found at 5 and accepted.
        for (std::size_t i = texto.find(w); i != std::string::npos; i = texto.find(w, i + 1)) {
            // The cast keeps the bytes of UTF-8 accented letters from reaching isalpha as negative
            // values, which is undefined behaviour.
            const bool antes = i == 0 || !std::isalpha(static_cast<unsigned char>(texto[i - 1]));
            // The length test comes first, so that a match at the very end is accepted without
            // reading past the text.
            const bool depois = i + w.size() >= texto.size() || !std::isalpha(static_cast<unsigned char>(texto[i + w.size()]));
            if (antes && depois) {
                achadas.push_back(w);
                break;
            }
        }
    }
    return achadas;
}

// No words give an empty string, so a comparison with "" passes, and a failed one prints the words
// found.
std::string juntar(const std::vector<std::string>& v) {
    std::string r;
    for (const std::string& s : v) r += s + " ";
    return r;
}

TEST(Opcoes, NenhumRotuloNemErroEmIngles) {
    for (const std::string& ajuda : {barrasimulada::ajudaDaBarra(), uloanexar::ajuda(), ulocor::ajuda()})
        EXPECT_EQ("", juntar(palavrasInglesas(ajuda))) << ajuda;
    const std::vector<std::vector<std::string>> maus = {
        {"--barras"}, {"--barras", "x"}, {"--sem-tela=1"}, {"--preenchimento"}, {"--duracao", "--svg"}, {"--rastro"},
        {"--help=1"}, {"--barras", "2", "--barras"}};
    // The message must be non-empty first: an accepted command line would leave nothing to search,
    // and the word check would pass unnoticed.
    for (const auto& args : maus) {
        const std::string erro = barrasimulada::interpretarOpcoes(args).erro;
        EXPECT_FALSE(erro.empty()) << args.front();
        EXPECT_EQ("", juntar(palavrasInglesas(erro))) << erro;
    }
    for (const auto& args : std::vector<std::vector<std::string>>{{"--dll"}, {"--manter=sim"}, {"--diagnostico", "a", "b"}}) {
        const std::string erro = uloanexar::interpretarOpcoes(args).erro;
        EXPECT_FALSE(erro.empty()) << args.front();
        EXPECT_EQ("", juntar(palavrasInglesas(erro))) << erro;
    }
    for (const auto& args : std::vector<std::vector<std::string>>{{"--espera"}, {"--cano"}, {"--espera", "x", "normal"},
                                                                 {"--espera", "1", "--espera"}, {"a", "b"}, {"--help=2"}}) {
        const std::string erro = ulocor::interpretarArgumentos(args).erro;
        EXPECT_FALSE(erro.empty()) << args.front();
        EXPECT_EQ("", juntar(palavrasInglesas(erro))) << erro;
    }
}

}  // namespace
