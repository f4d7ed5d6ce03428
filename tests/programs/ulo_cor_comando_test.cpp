/*
 * Calls the argument parser, the line validator, the line cutter and the message builders of
 * ulo-cor directly, without starting a process or opening a pipe. Most tests walk a table whose
 * rows go through interpretarArgumentos or validarLinha, and whether the returned optional holds a
 * value decides what else is compared. The message tests build their requests with the same
 * parser, through the helper pedido, so a parser regression shows up there as well. No state is
 * shared between tests; only Cortador carries state from one call to the next, and its test
 * depends on the order of the calls.
 */
#include <gtest/gtest.h>

#include "programs/ulo-cor/comando.h"

using namespace ulocor;

namespace {

// Rows fill these fields by position, so a new field belongs at the end or every row has to
// change. The fields after aceito are compared only in accepted rows; refused rows carry fillers
// there.
struct CasoDeArgumentos {
    std::vector<std::string> args;
    bool aceito;
    Modo modo;
    // The exact bytes for the pipe, newline included; empty when the request is for help or for
    // reading standard input.
    std::string linha;
    // Empty when --espera was not given, which is not the same as 0.0, the result of --espera=0.
    std::optional<double> espera;
    // The full pipe path, even when the argument was a short name: teste-1 becomes
    // \\.\pipe\teste-1. Empty when --cano was not given.
    std::string cano;
};

TEST(UloCorArgumentos, TabelaDeCasos) {
    // Accepted rows fix that digits keep their case, one leading # is dropped, options may stand
    // before or after the colour, and a repeated option takes its last value (--espera=1 and then
    // --espera 2 gives 2.0). Help wins even after a valid colour.
    const CasoDeArgumentos casos[] = {
        {{"0078d7"}, true, Modo::Linha, "cor 0078d7\n", {}, ""},
        {{"FF8000"}, true, Modo::Linha, "cor FF8000\n", {}, ""},
        {{"normal"}, true, Modo::Linha, "normal\n", {}, ""},
        {{"-"}, true, Modo::Entrada, "", {}, ""},
        {{"--espera", "2.5", "0078d7"}, true, Modo::Linha, "cor 0078d7\n", 2.5, ""},
        {{"0078d7", "--espera=0"}, true, Modo::Linha, "cor 0078d7\n", 0.0, ""},
        {{"--cano", "teste-1", "normal"}, true, Modo::Linha, "normal\n", {}, "\\\\.\\pipe\\teste-1"},
        {{"--cano=\\\\.\\pipe\\x", "-"}, true, Modo::Entrada, "", {}, "\\\\.\\pipe\\x"},
        {{"0078d780"}, true, Modo::Linha, "cor 0078d780\n", {}, ""},
        {{"#00000000"}, true, Modo::Linha, "cor 00000000\n", {}, ""},
        {{"--acrilico", "0078d7cc"}, true, Modo::Linha, "acrilico 0078d7cc\n", {}, ""},
        {{"0078D7", "--acrilico"}, true, Modo::Linha, "acrilico 0078D7\n", {}, ""},
        {{"--help"}, true, Modo::Ajuda, "", {}, ""},
        {{"0078d7", "-h"}, true, Modo::Ajuda, "", {}, ""},
        // refused: nothing is sent
        {{}, false, Modo::Ajuda, "", {}, ""},
        {{"0078d"}, false, Modo::Ajuda, "", {}, ""},
        {{"0078d70"}, false, Modo::Ajuda, "", {}, ""},
        {{"0078g7"}, false, Modo::Ajuda, "", {}, ""},
        {{"#0078d7"}, true, Modo::Linha, "cor 0078d7\n", {}, ""},  // quoted in the shell
        {{"/?"}, true, Modo::Ajuda, "", {}, ""},
        {{"--espera=1", "--espera", "2", "normal"}, true, Modo::Linha, "normal\n", 2.0, ""},
        {{"0x78d7"}, false, Modo::Ajuda, "", {}, ""},
        {{" 078d7"}, false, Modo::Ajuda, "", {}, ""},
        {{"Normal"}, false, Modo::Ajuda, "", {}, ""},
        {{"azul"}, false, Modo::Ajuda, "", {}, ""},
        {{"cor", "0078d7"}, false, Modo::Ajuda, "", {}, ""},
        {{"0078d7", "normal"}, false, Modo::Ajuda, "", {}, ""},
        {{"--espera"}, false, Modo::Ajuda, "", {}, ""},
        {{"--espera", "-1", "normal"}, false, Modo::Ajuda, "", {}, ""},
        {{"--espera", "2s", "normal"}, false, Modo::Ajuda, "", {}, ""},
        {{"--espera", "nan", "normal"}, false, Modo::Ajuda, "", {}, ""},
        {{"--cano=", "normal"}, false, Modo::Ajuda, "", {}, ""},
        {{"--cor", "0078d7"}, false, Modo::Ajuda, "", {}, ""},
        {{"#0078d"}, false, Modo::Ajuda, "", {}, ""},
        {{"##0078d7"}, false, Modo::Ajuda, "", {}, ""},
        {{"0078d78"}, false, Modo::Ajuda, "", {}, ""},
        {{"0078d7800"}, false, Modo::Ajuda, "", {}, ""},
        {{"--acrilico"}, false, Modo::Ajuda, "", {}, ""},
        {{"--acrilico", "normal"}, false, Modo::Ajuda, "", {}, ""},
        {{"--acrilico", "-"}, false, Modo::Ajuda, "", {}, ""},
        {{"--acrilico=0078d7"}, false, Modo::Ajuda, "", {}, ""},
    };
    for (const auto& c : casos) {
        std::string junto;
        // The brackets show where each argument begins and ends, so {"cor", "0078d7"} reads
        // [cor][0078d7] and a leading space stays visible.
        for (const auto& a : c.args) junto += "[" + a + "]";
        SCOPED_TRACE(junto);
        const Interpretacao r = interpretarArgumentos(c.args);
        // ASSERT and not EXPECT, because the checks below dereference r.pedido. A mismatch ends
        // the whole test, so the later rows do not run.
        ASSERT_EQ(c.aceito, r.pedido.has_value()) << "erro: " << r.erro;
        if (!c.aceito) {
            EXPECT_FALSE(r.erro.empty());
            continue;
        }
        // As int, so that a mismatch prints two plain numbers.
        EXPECT_EQ(int(c.modo), int(r.pedido->modo));
        EXPECT_EQ(c.linha, r.pedido->linha);
        // Compares presence as well as value. Exact equality works because 2.5, 0 and 2 have exact
        // binary forms.
        EXPECT_EQ(c.espera, r.pedido->espera);
        EXPECT_EQ(c.cano, r.pedido->cano);
    }
}

// Errors start with the option they are about, in the programs' own words.
TEST(UloCorArgumentos, ErrosNomeiamAOpcao) {
    struct Caso {
        std::vector<std::string> args;
        std::string erro;
    } casos[] = {
        {{"--espera", "2s", "normal"}, "--espera: \"2s\" não é um número de segundos"},
        {{"--espera"}, "--espera precisa de um valor"},
        {{"--cano=", "normal"}, "--cano: nome vazio"},
        {{"--cor", "0078d7"}, "opção desconhecida: --cor"},
        {{"--acrilico", "normal"}, "--acrilico pede uma cor (RRGGBB ou RRGGBBAA), não \"normal\""},
    };
    // The whole message is compared, so any change of wording in the parser has to be repeated in
    // the table.
    for (const auto& c : casos) {
        const Interpretacao r = interpretarArgumentos(c.args);
        EXPECT_FALSE(r.pedido);
        EXPECT_EQ(c.erro, r.erro);
    }
    // A colour lost to the shell's comment sign: the message says how to quote it.
    EXPECT_NE(std::string::npos, interpretarArgumentos({}).erro.find("aspas"));
}

TEST(UloCorArgumentos, AjudaListaAsOpcoes) {
    const std::string a = ajuda();
    for (const char* t : {"uso", "opções", "-h,--help", "--espera S", "--cano NOME", "RRGGBB", "RRGGBBAA", "--acrilico",
                          "normal", "Saída: 0"})
        EXPECT_NE(std::string::npos, a.find(t)) << t << " em:\n" << a;
}

TEST(UloCorArgumentos, ErroDeCorCitaOQueFoiDado) {
    // Six characters, so the length is right and only the z makes it no colour.
    const Interpretacao r = interpretarArgumentos({"12345z"});
    ASSERT_FALSE(r.pedido);
    EXPECT_NE(std::string::npos, r.erro.find("12345z")) << r.erro;
}

TEST(UloCorLinhas, TabelaDeCasos) {
    struct Caso {
        std::string linha;
        // What goes to the pipe: trimmed, with single spaces and a newline added. Empty both for
        // blank lines and for refused ones; vazia tells them apart.
        std::optional<std::string> enviar;
        bool vazia;
    };
    // The values 0x00ff and -00001 are six characters long, so a length check alone would let them
    // through. The row with a NUL gives its length, 10, or the string would stop at the NUL; its
    // literal is split so that the 7 is not read as part of the octal escape.
    const Caso casos[] = {
        {"cor 0078d7", "cor 0078d7\n", false},
        {"cor FF8000\r", "cor FF8000\n", false},
        {"  cor  aBcDeF \t", "cor aBcDeF\n", false},
        {"normal", "normal\n", false},
        {"normal\r", "normal\n", false},
        {"", std::nullopt, true},
        {" \r", std::nullopt, true},
        {"cor 0078d", std::nullopt, false},
        {"cor 0078d7a", std::nullopt, false},
        {"cor 12g456", std::nullopt, false},
        {"cor 0x00ff", std::nullopt, false},
        {"cor -00001", std::nullopt, false},
        {"cor", std::nullopt, false},
        {"COR 0078d7", std::nullopt, false},
        {"Normal", std::nullopt, false},
        // The colour forms of the command line, as ulo-cor's argument takes them.
        {"cor #00ff00", "cor 00ff00\n", false},
        {"0078d7", "cor 0078d7\n", false},
        {" #FF8000\r", "cor FF8000\n", false},
        {"cor #12345", std::nullopt, false},
        {"cor ##123456", std::nullopt, false},
        {"#0078d7a", std::nullopt, false},
        {"normal normal", std::nullopt, false},
        {std::string("cor 00\0" "78d", 10), std::nullopt, false},
        {"cor 0078d780", "cor 0078d780\n", false},
        {"acrilico 0078d7cc", "acrilico 0078d7cc\n", false},
        {" acrilico  0078D7 \r", "acrilico 0078D7\n", false},
        {"acrilico 0078d7c", std::nullopt, false},
        {"acrilico 0078d7cc0", std::nullopt, false},
        {"acrilico", std::nullopt, false},
        {"ACRILICO 0078d7", std::nullopt, false},
        {"acrílico 0078d7", std::nullopt, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE("linha: \"" + c.linha + "\"");
        const LinhaValidada v = validarLinha(c.linha);
        EXPECT_EQ(c.enviar, v.enviar);
        EXPECT_EQ(c.vazia, v.vazia);
        // An error text is present exactly when there is nothing to send and the line was not
        // blank: "cor" needs one, " \r" must have none.
        EXPECT_EQ(!c.enviar && !c.vazia, !v.erro.empty()) << v.erro;
    }
}

TEST(UloCorLinhas, CortadorJuntaPedacosESeparaLinhas) {
    Cortador c;
    // Six bytes without a newline: they are kept, and proxima has nothing to give yet.
    c.acrescentar("cor 00", 6);
    EXPECT_EQ(std::nullopt, c.proxima());
    // The 16 bytes complete the first line (cor 00 + 78d7), add two more, one of them empty, and
    // leave fim without its newline.
    c.acrescentar("78d7\nnormal\n\nfim", 16);
    EXPECT_EQ(std::optional<std::string>("cor 0078d7"), c.proxima());
    EXPECT_EQ(std::optional<std::string>("normal"), c.proxima());
    // An empty line is a value, the empty string; nullopt means that no complete line is left.
    EXPECT_EQ(std::optional<std::string>(""), c.proxima());
    EXPECT_EQ(std::nullopt, c.proxima());
    EXPECT_EQ(std::optional<std::string>("fim"), c.resto());
    // resto hands the tail over once, so an unfinished last line cannot be sent twice.
    EXPECT_EQ(std::nullopt, c.resto());
}

TEST(UloCorCano, Nomes) {
    EXPECT_EQ("\\\\.\\pipe\\ulo-barra-v1-1", nomeDoCano(1));
    EXPECT_EQ("\\\\.\\pipe\\ulo-barra-v1-0", nomeDoCano(0));
    // The largest 32-bit unsigned number, which a signed conversion would print as -1.
    EXPECT_EQ("\\\\.\\pipe\\ulo-barra-v1-4294967295", nomeDoCano(4294967295ul));
    EXPECT_EQ("\\\\.\\pipe\\abc", canoCompleto("abc"));
    EXPECT_EQ("\\\\.\\pipe\\abc", canoCompleto("\\\\.\\pipe\\abc"));
}

// --cano leads only to a pipe: a file, a device or a way out of \\.\pipe\ is refused
// before anything is opened.
TEST(UloCorArgumentos, CanoSoSobPipe) {
    struct Caso {
        const char* nome;
        bool aceite;
    };
    // The prefix matches in either case and a name may contain a backslash (x\y), but an empty,
    // "." or ".." component, another server or the bare prefix is refused.
    const Caso casos[] = {
        {"ulo-barra-v1-1", true},
        {"\\\\.\\pipe\\ulo-barra-v1-1", true},
        {"\\\\.\\PIPE\\x\\y", true},
        {"\\\\?\\Z:\\tmp\\vitima.txt", false},
        {"\\\\.\\C:\\vitima.txt", false},
        {"\\\\servidor\\pipe\\x", false},
        {"\\\\.\\pipe\\", false},
        {"\\\\.\\pipe\\..\\C:\\vitima.txt", false},
        {"..\\..\\C:\\vitima.txt", false},
        {"a\\.\\b", false},
        {"a\\\\b", false},
        {"a/../../C:/x", false},
        {"\\\\.\\pipe", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The colour is valid, so a refusal can come only from the pipe name.
        const Interpretacao r = interpretarArgumentos({"--cano", c.nome, "ff8000"});
        EXPECT_EQ(c.aceite, r.pedido.has_value()) << r.erro;
        if (!c.aceite) {
            EXPECT_NE(std::string::npos, r.erro.find("não é um cano")) << r.erro;
        }
    }
}

TEST(UloCorArgumentos, AjudaDizComoAcabaEQueNormalSoRetiraODestaLigacao) {
    const std::string a = ajuda();
    for (const char* t : {"</dev/null", "--espera S", "Ctrl-Z", "Ctrl-C", "só o pedido desta ligação", "outro cliente"})
        EXPECT_NE(std::string::npos, a.find(t)) << t << " em:\n" << a;
}

// Gives the message tests a parsed request. A refused one fails the EXPECT and yields a default
// Pedido, so the caller goes on without reading an empty optional.
Pedido pedido(const std::vector<std::string>& args) {
    const Interpretacao r = interpretarArgumentos(args);
    EXPECT_TRUE(r.pedido) << r.erro;
    return r.pedido.value_or(Pedido{});
}

TEST(UloCorMensagens, AnuncioEDespedida) {
    const std::string cano = "\\\\.\\pipe\\x";
    EXPECT_EQ("a segurar 0078D7 em " + cano + ", até Ctrl-C ou o fim da entrada", anuncio(pedido({"0078d7"}), cano));
    // Messages show the digits in capitals whatever was typed, and the seconds without padding
    // zeros: 2.5 s here, 1 s below.
    EXPECT_EQ("a segurar FF8000 em " + cano + " durante 2.5 s", anuncio(pedido({"--espera", "2.5", "#ff8000"}), cano));
    EXPECT_EQ("larguei 0078D7: a ligação fechou e o pedido foi retirado", despedida(pedido({"0078d7"})));
    EXPECT_EQ("a segurar acrílico 0078D7CC em " + cano + " durante 1 s",
              anuncio(pedido({"--acrilico", "--espera", "1", "0078d7cc"}), cano));
    EXPECT_EQ("larguei 0078D780: a ligação fechou e o pedido foi retirado", despedida(pedido({"0078d780"})));
    const std::string normal = anuncio(pedido({"normal"}), cano);
    // A position of 0 means that the text starts with this phrase; what follows it is checked
    // separately.
    EXPECT_EQ(0u, normal.find("enviei normal a " + cano + " e saí")) << normal;
    EXPECT_NE(std::string::npos, normal.find("outro cliente")) << normal;
    // normal holds no colour, so there is nothing to announce as released.
    EXPECT_EQ("", despedida(pedido({"normal"})));
    const std::string entrada = anuncio(pedido({"-"}), cano);
    EXPECT_NE(std::string::npos, entrada.find(cano)) << entrada;
    EXPECT_NE(std::string::npos, entrada.find("Ctrl-Z")) << entrada;
    EXPECT_NE(std::string::npos, despedida(pedido({"-"})).find("retirado")) << despedida(pedido({"-"}));
    EXPECT_NE(std::string::npos, avisoDeEntradaVazia(pedido({"0078d7"})).find("--espera S"));
    EXPECT_NE(std::string::npos, avisoDeEntradaVazia(pedido({"-"})).find("nada enviado"));
}

// Only a line made of a single Ctrl-Z (0x1A), with or without a carriage return, ends the input.
// Two of them, or one after other text, do not.
TEST(UloCorMensagens, FimDaConsola) {
    EXPECT_TRUE(fimDaConsola("\x1a"));
    EXPECT_TRUE(fimDaConsola("\x1a\r"));
    EXPECT_FALSE(fimDaConsola(""));
    EXPECT_FALSE(fimDaConsola("\x1a\x1a"));
    EXPECT_FALSE(fimDaConsola("cor 0078d7\x1a"));
    EXPECT_FALSE(fimDaConsola("\r"));
}

}  // namespace
