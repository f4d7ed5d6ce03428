// What barra-simulada hands its restarted process: the same arguments with one --sucede and
// one --epoca, quoted so that the new process reads them back; and the --epoca it accepts.
#include <gtest/gtest.h>

#include "programs/barra-simulada/opcoes.h"

namespace {

using barrasimulada::argumentosDoSucessor;

// Brackets around each argument keep an empty one, or one with spaces inside, visible in a failure
// message.
std::string juntar(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& a : v) s += "[" + a + "]";
    return s;
}

TEST(Reinicio, CadaReinicioSubstituiOSucedeEAEpoca) {
    std::vector<std::string> args = {"--barras", "2", "--rastro", "C:\\com espaço\\r.jsonl", "--sem-tela"};
    // The epoch goes in as a double but must come out as plain digits, with no exponent or
    // decimals, and the new pair goes after the untouched arguments.
    const std::vector<std::string> primeiro = argumentosDoSucessor(args, 4242, 1766600000123.0);
    EXPECT_EQ((std::vector<std::string>{"--barras", "2", "--rastro", "C:\\com espaço\\r.jsonl", "--sem-tela", "--sucede",
                                        "4242", "--epoca", "1766600000123"}),
              primeiro)
        << juntar(primeiro);
    // Process ids of as many digits as the first one's: the line keeps its length.
    args = primeiro;
    // Each result feeds the next call, as in a chain of restarts. The ids 4000 to 4049 have four
    // digits like 4242, so a single old pair left behind would make the final line longer.
    for (int i = 0; i < 50; ++i) args = argumentosDoSucessor(args, 4000u + i, 1766600000123.0);
    EXPECT_EQ(barrasimulada::linhaDeComando(primeiro).size(), barrasimulada::linhaDeComando(args).size())
        << barrasimulada::linhaDeComando(args);
    // The joined form is one element instead of two, so removing it must not also take the
    // argument after it: --sem-tela has to survive.
    const std::vector<std::string> comIgual = argumentosDoSucessor({"--sucede=7", "--epoca=5", "--sem-tela"}, 8, 9);
    EXPECT_EQ((std::vector<std::string>{"--sem-tela", "--sucede", "8", "--epoca", "9"}), comIgual) << juntar(comIgual);
    // What the restarted process reads is accepted as a restart.
    const auto lidas = barrasimulada::interpretarOpcoes(primeiro);
    ASSERT_TRUE(lidas.opcoes) << lidas.erro;
    EXPECT_EQ(4242u, lidas.opcoes->sucede);
    EXPECT_EQ("C:\\com espaço\\r.jsonl", lidas.opcoes->rastro);
}

// Backslashes are literal unless a quote follows them. The folder without spaces therefore keeps
// its single final backslash, while the quoted one doubles it so that it does not escape the
// closing quote. In a\"b the backslash is doubled and the quote gets its own, which makes three
// backslashes before it.
TEST(Reinicio, LinhaDeComandoCitaComoOWindowsLe) {
    const struct {
        std::string arg, citado;
    } casos[] = {
        {"simples", "simples"},
        {"", "\"\""},
        {"com espaço", "\"com espaço\""},
        {"C:\\pasta\\", "C:\\pasta\\"},
        {"C:\\com espaço\\", "\"C:\\com espaço\\\\\""},
        {"diz \"oi\"", "\"diz \\\"oi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& c : casos) EXPECT_EQ(c.citado, barrasimulada::linhaDeComando({c.arg})) << "[" << c.arg << "]";
    EXPECT_EQ("a \"b c\" d", barrasimulada::linhaDeComando({"a", "b c", "d"}));
}

// An absent epoch is valid without a predecessor, but a present one needs a nonzero sucede. The
// 1970 row passes a real 0, which must not be taken for absent, and a clock 30 seconds ahead is
// still tolerated.
TEST(Reinicio, EpocaSoDeUmReinicioEDosUltimos30Dias) {
    const double agora = 1766600000000.0;
    const struct {
        const char* nome;
        std::optional<double> epoca;
        std::uint32_t sucede;
        bool aceite;
    } casos[] = {
        {"sem --epoca", std::nullopt, 0, true},
        {"um reinício de há uma hora", agora - 3600e3, 12, true},
        {"agora mesmo", agora, 12, true},
        {"um relógio que voltou meio minuto", agora + 30e3, 12, true},
        {"sem --sucede", agora - 1000, 0, false},
        {"no futuro", 1e15, 12, false},
        {"1970", 0, 12, false},
        {"há 31 dias", agora - 31.0 * 24 * 3600e3, 12, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        barrasimulada::Opcoes o;
        o.epoca = c.epoca;
        o.sucede = c.sucede;
        const std::string erro = barrasimulada::erroDaEpoca(o, agora);
        EXPECT_EQ(c.aceite, erro.empty()) << erro;
        // A refusal must name the option, so that the user knows which argument to correct.
        if (!c.aceite) {
            EXPECT_NE(std::string::npos, erro.find("--epoca")) << erro;
        }
    }
}

}  // namespace
