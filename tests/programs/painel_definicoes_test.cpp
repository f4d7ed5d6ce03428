// ulo-painel's settings file and command line, portable parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/ulo-painel/definicoes.h"
#include "programs/ulo-painel/opcoes.h"

namespace painel {

// "cor FF0078D7" etc., so that a failed comparison shows the look.
void PrintTo(const Aparencia& a, std::ostream* os) { *os << descricao(a) << " (" << textoDaCor(a.argb) << ")"; }

}  // namespace painel

namespace {

using namespace painel;

// Each set of settings goes through text and back, and the second text must equal the first. The
// fields are compared one by one, so a failure tells which of them was lost.
TEST(PainelDefinicoes, IdaEVoltaPeloTexto) {
    Definicoes opaca;
    opaca.aparencia = cor(0xFF0078D7);
    Definicoes translucida;
    // In memory the opacity is the top byte, 0x80 here; in the text it goes last, so 0x80202020 is
    // written as 20202080.
    translucida.aparencia = cor(0x80C42B1C);
    translucida.regra = {true, acrilico(0x33102030)};
    translucida.iniciarComOWindows = true;
    Definicoes normalComCor;  // Normal keeps the colour it goes back to
    normalComCor.aparencia = {Aparencia::Tipo::Normal, 0x4D107C10};
    normalComCor.regra = {true, normal()};
    for (const Definicoes& d : {Definicoes(), opaca, translucida, normalComCor}) {
        const std::string texto = escreverDefinicoes(d);
        SCOPED_TRACE(texto);
        const Leitura l = lerDefinicoes(texto);
        ASSERT_TRUE(l.definicoes) << l.erro;
        EXPECT_EQ(d.aparencia, l.definicoes->aparencia);
        // The colour is compared on its own too, so the one stored under Normal has to survive
        // whatever == makes of it.
        EXPECT_EQ(d.aparencia.argb, l.definicoes->aparencia.argb);
        EXPECT_EQ(d.regra.ativa, l.definicoes->regra.ativa);
        EXPECT_EQ(d.regra.aparencia, l.definicoes->regra.aparencia);
        EXPECT_EQ(d.iniciarComOWindows, l.definicoes->iniciarComOWindows);
        // Written again unchanged: the same text.
        EXPECT_EQ(texto, escreverDefinicoes(*l.definicoes));
    }
}

// The settings read are copied, changed in their known fields and written. The unknown fields at
// each of the three levels (the root, "aparencia" and "regra") must travel with the copy.
TEST(PainelDefinicoes, CamposDesconhecidosFicamNaProximaEscrita) {
    const Leitura l = lerDefinicoes(R"({"versao": 1, "tema": {"x": [1, 2]}, "aparencia": {"tipo": "cor", "cor": "0078D7",
        "nota": "minha"}, "regra": {"ativa": false, "atraso": 3}})");
    ASSERT_TRUE(l.definicoes) << l.erro;
    Definicoes d = *l.definicoes;
    // Six digits mean full opacity, so "0078D7" is read as 0xFF0078D7.
    EXPECT_EQ(cor(0xFF0078D7), d.aparencia);
    d.aparencia = acrilico(0x80202020);
    d.regra.ativa = true;
    const nlohmann::json escrito = nlohmann::json::parse(escreverDefinicoes(d));
    EXPECT_EQ(nlohmann::json::parse(R"({"x": [1, 2]})"), escrito["tema"]) << escrito.dump();
    // The fallback differs from the expected value in each of these reads, so a key missing from
    // the object shows up as a failed comparison.
    EXPECT_EQ("minha", escrito["aparencia"].value("nota", "?")) << escrito.dump();
    EXPECT_EQ("acrilico", escrito["aparencia"].value("tipo", "?")) << escrito.dump();
    EXPECT_EQ("20202080", escrito["aparencia"].value("cor", "?")) << escrito.dump();
    EXPECT_EQ(3, escrito["regra"].value("atraso", 0)) << escrito.dump();
    EXPECT_TRUE(escrito["regra"].value("ativa", false)) << escrito.dump();
}

// The messages give the field by its dotted path, such as "regra.aparencia.cor". A wrong type
// inside a nested object refuses the whole text: no partly read settings come back.
TEST(PainelDefinicoes, OQueNaoSeLeDizPorque) {
    struct Caso {
        const char* texto;
        const char* erro;
    } casos[] = {
        {"", "não é JSON válido"},
        {"{\"aparencia\": {\"tipo\": \"cor\", ", "não é JSON válido"},
        {"[1, 2]", "não é um objeto JSON"},
        {"{\"versao\": \"1\"}", "\"versao\" não é um número inteiro"},
        {"{\"aparencia\": 3}", "\"aparencia\" não é um objeto"},
        {"{\"aparencia\": {\"tipo\": \"azul\"}}", "\"aparencia.tipo\" não é \"normal\", \"cor\" nem \"acrilico\""},
        {"{\"aparencia\": {\"tipo\": \"cor\", \"cor\": \"12345\"}}", "\"aparencia.cor\" não é RRGGBB nem RRGGBBAA"},
        {"{\"regra\": {\"ativa\": 1}}", "\"regra.ativa\" não é true nem false"},
        {"{\"regra\": {\"aparencia\": {\"tipo\": \"cor\", \"cor\": 255}}}", "\"regra.aparencia.cor\" não é RRGGBB nem RRGGBBAA"},
        {"{\"iniciarComOWindows\": \"sim\"}", "\"iniciarComOWindows\" não é true nem false"},
    };
    for (const Caso& c : casos) {
        const Leitura l = lerDefinicoes(c.texto);
        EXPECT_FALSE(l.definicoes) << c.texto;
        EXPECT_EQ(c.erro, l.erro) << c.texto;
    }
    // Nothing known at all: the defaults.
    const Leitura vazio = lerDefinicoes("{}");
    // An object without any of the fields is valid, unlike the empty text in the first case.
    ASSERT_TRUE(vazio.definicoes) << vazio.erro;
    EXPECT_EQ(normal(), vazio.definicoes->aparencia);
    EXPECT_FALSE(vazio.definicoes->regra.ativa);
}

// The line for a look is lower-case hex with the opacity last, and ends in a newline. A plain
// colour leaves out a full opacity, while acrylic writes it even when it is ff. The description
// turns the byte into a percentage: 0xCC is 204, and 204 / 255 is 80 %.
TEST(PainelDefinicoes, LinhaEDescricaoDeCadaAparencia) {
    struct Caso {
        Aparencia a;
        const char* linha;
        const char* descricao;
    } casos[] = {
        {normal(), "normal\n", "Normal"},
        {cor(0xFF0078D7), "cor 0078d7\n", "Cor 0078D7"},
        {cor(0xCC0078D7), "cor 0078d7cc\n", "Cor 0078D7, opacidade 80 %"},
        {cor(0x00000000), "cor 00000000\n", "Cor 000000, opacidade 0 %"},
        {acrilico(0x99202020), "acrilico 20202099\n", "Acrílico 202020, opacidade 60 %"},
        {acrilico(0xFF107C10), "acrilico 107c10ff\n", "Acrílico 107C10, opacidade 100 %"},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(c.linha, linhaDaAparencia(c.a));
        EXPECT_EQ(c.descricao, descricao(c.a));
    }
}

TEST(PainelDefinicoes, CoresEOpacidades) {
    struct Caso {
        const char* texto;
        // The optional tells the valid colour 0 ("00000000") from text that is no colour. The
        // refused ones have five or seven digits, a letter beyond f, a leading # or nothing.
        std::optional<std::uint32_t> argb;
    } casos[] = {{"0078d7", 0xFF0078D7}, {"0078D7cc", 0xCC0078D7}, {"00000000", 0u}, {"0078d", std::nullopt},
                 {"0078d7c", std::nullopt}, {"0078g7", std::nullopt}, {"#0078d7", std::nullopt}, {"", std::nullopt}};
    for (const Caso& c : casos) EXPECT_EQ(c.argb, corDeTexto(c.texto)) << c.texto;
    // Percent to byte to percent must give the same number back: 50 % held as 128 of 255 is 50.2,
    // which has to read as 50.
    for (int p : {0, 1, 20, 50, 99, 100}) EXPECT_EQ(p, opacidade(comOpacidade(0xFF123456, p))) << p;
    // Percentages out of range are clamped to 0 and 100, and the old opacity is replaced while the
    // colour stays.
    EXPECT_EQ(0x00123456u, comOpacidade(0xFF123456, -5));
    EXPECT_EQ(0xFF123456u, comOpacidade(0x00123456, 250));
}

// Both conditions are needed: an inactive rule is ignored even with a window maximised, and an
// active one without such a window changes nothing.
TEST(PainelDefinicoes, ARegraSoMandaComJanelaMaximizada) {
    Definicoes d;
    d.aparencia = acrilico(0x66202020);
    d.regra = {false, cor(0xFF000000)};
    EXPECT_EQ(d.aparencia, aparenciaEfetiva(d, true));
    d.regra.ativa = true;
    EXPECT_EQ(d.aparencia, aparenciaEfetiva(d, false));
    EXPECT_EQ(cor(0xFF000000), aparenciaEfetiva(d, true));
}

TEST(PainelComando, ArgumentosValidos) {
    struct Caso {
        std::vector<std::string> args;
        std::optional<Aparencia> aparencia;
        bool sair, arranque;
        // Empty when the option is absent, which is different from false: "nao" asks for the start
        // with Windows to be turned off.
        std::optional<bool> iniciar;
    } casos[] = {
        {{}, std::nullopt, false, false, std::nullopt},
        {{"--cor", "0078d7"}, cor(0xFF0078D7), false, false, std::nullopt},
        {{"--cor=0078d780"}, cor(0x800078D7), false, false, std::nullopt},
        {{"--acrilico", "20202099"}, acrilico(0x99202020), false, false, std::nullopt},
        {{"--normal", "--iniciar-com-o-windows", "nao"}, normal(), false, false, false},
        {{"--sair"}, std::nullopt, true, false, std::nullopt},
        {{"--arranque"}, std::nullopt, false, true, std::nullopt},
        {{"--iniciar-com-o-windows=sim"}, std::nullopt, false, false, true},
    };
    for (const Caso& c : casos) {
        const auto r = interpretarComando(c.args);
        ASSERT_TRUE(r.comando) << r.erro;
        EXPECT_EQ(c.aparencia, r.comando->aparencia);
        EXPECT_EQ(c.sair, r.comando->sair);
        EXPECT_EQ(c.arranque, r.comando->arranque);
        EXPECT_EQ(c.iniciar, r.comando->iniciarComOWindows);
        // vazio() must hold for the command line without arguments and for no other case here.
        EXPECT_EQ(c.args.empty(), r.comando->vazio());
    }
    EXPECT_TRUE(interpretarComando({"/?"}).comando->ajuda);
}

// "--cor=" has a value, the empty one, and is refused as a colour, whereas "--acrilico" alone
// lacks its value. Options that are each valid can still fail together: two looks at once, or
// --sair with a look.
TEST(PainelComando, ErrosNomeiamAOpcao) {
    struct Caso {
        std::vector<std::string> args;
        const char* erro;
    } casos[] = {
        {{"--cor", "azul"}, "--cor: \"azul\" não é uma cor RRGGBB nem RRGGBBAA"},
        {{"--cor="}, "--cor: \"\" não é uma cor RRGGBB nem RRGGBBAA"},
        {{"--acrilico"}, "--acrilico precisa de um valor"},
        {{"--iniciar-com-o-windows", "talvez"}, "--iniciar-com-o-windows: \"talvez\" não é sim nem nao"},
        {{"--cor", "0078d7", "--normal"}, "--cor, --acrilico e --normal excluem-se: dê só uma aparência"},
        {{"--sair", "--cor", "0078d7"}, "--sair não se junta a outras opções"},
        {{"--sair=1"}, "--sair não leva valor"},
        {{"--depressa"}, "opção desconhecida: --depressa"},
        {{"0078d7"}, "argumento desconhecido: 0078d7"},
    };
    for (const Caso& c : casos) {
        const auto r = interpretarComando(c.args);
        EXPECT_FALSE(r.comando) << c.erro;
        EXPECT_EQ(c.erro, r.erro);
    }
    const std::string a = ajuda();
    for (const char* p : {"uso: ulo-painel [opções]", "--cor RRGGBB[AA]", "--acrilico RRGGBB[AA]", "--normal", "--sair",
                          "--arranque", "--iniciar-com-o-windows sim|nao", "4 não consegui"})
        EXPECT_NE(std::string::npos, a.find(p)) << p << " em:\n" << a;
}

}  // namespace
