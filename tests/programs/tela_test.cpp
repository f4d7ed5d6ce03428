/*
 * Checks the text picture of the simulated taskbars and the options that configure it. Most
 * drawing tests start from the same one-bar state, change a few fields and compare the returned
 * string, escape sequences included. Separate cases cover how translucent colours blend with the
 * desktop, how lines are cut to the terminal's width, and how the picture is held in a scroll-free
 * region at the bottom. The last tests feed argument lists to the parser and check the values,
 * defaults and refusals.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "programs/barra-simulada/opcoes.h"
#include "programs/barra-simulada/tela.h"

using namespace barrasimulada;

namespace {

// Two rectangles and one status line give a picture of three rows, a count the region test relies
// on. It is returned by value, so each test can alter its own copy.
EstadoDaTela umaBarra() {
    EstadoDaTela e;
    // Colours carry alpha in the top byte, here FF for opaque. The two themes that follow are the
    // taskbar's and then the tray's.
    e.barras.push_back({{{"BackgroundFill", 0xFF0078D7u}, {"BackgroundStroke", 0xFF888888u}}, "Dark", "Light"});
    e.cano = "\\\\.\\pipe\\ulo-barra-v1-1";
    e.processo = 4242;
    e.segundos = 1.5;
    e.largura = 40;
    return e;
}

// The label takes 19 columns and the coloured part exactly the 40 of largura: on the first row 26
// for the bar and 14 for the tray. Dark gives white letters and Light black ones. The reset comes
// before the erase, so the rest of the line is cleared without the bar's background.
TEST(Tela, DesenhoDeUmaBarra) {
    const std::string esperado =
        "0 BackgroundFill   "
        "\x1b[48;2;0;120;215m"
        "\x1b[38;2;255;255;255m barra Dark  FF0078D7     "
        "\x1b[38;2;0;0;0mbandeja Light "
        "\x1b[0m\x1b[K\n"
        "0 BackgroundStroke "
        "\x1b[48;2;136;136;136m"
        "\x1b[38;2;255;255;255m FF888888                               "
        "\x1b[0m\x1b[K\n"
        "mostra FF0078D7  tema Dark  processo 4242  1.5 s  cano \\\\.\\pipe\\ulo-barra-v1-1"
        "\x1b[0m\x1b[K\n";
    EXPECT_EQ(esperado, desenharBarra(umaBarra()));
}

// The backgrounds a row of the picture sets, in order of appearance, without repeats.
std::vector<std::string> fundosDaLinha(const std::string& linha) {
    std::vector<std::string> r;
    for (std::size_t i = linha.find("\x1b[48;2;"); i != std::string::npos; i = linha.find("\x1b[48;2;", i + 1)) {
        // The parameters are only digits and semicolons, so the first m after the start closes the
        // sequence.
        std::string f = linha.substr(i, linha.find('m', i) - i + 1);
        if (std::find(r.begin(), r.end(), f) == r.end()) r.push_back(f);
    }
    return r;
}

// A translucent look shows the squares behind it; an opaque one covers them; acrylic lies on
// the even blur of the desktop with a grain in its gaps. The row keeps its width.
TEST(Tela, TranslucidoSobreOXadrezEAcrilicoComGrao) {
    // The fully transparent row shows the bare squares, 56 and 16. White at alpha 128 gives 128 +
    // 56*127/255 = 156 on the light square and 128 + 16*127/255 = 136 on the dark one. Acrylic
    // lies on their mean, 36: at alpha 204 the green is 120*0.8 + 36*0.2 = 103, the same in every
    // column, hence a single background.
    struct Caso {
        std::uint32_t cor;
        bool acrilico;
        std::vector<std::string> fundos;
        bool grao;
    } casos[] = {
        {0xFF0078D7u, false, {"\x1b[48;2;0;120;215m"}, false},
        {0x80FFFFFFu, false, {"\x1b[48;2;156;156;156m", "\x1b[48;2;136;136;136m"}, false},
        {0x00FFFFFFu, false, {"\x1b[48;2;56;56;56m", "\x1b[48;2;16;16;16m"}, false},
        {0xCC0078D7u, true, {"\x1b[48;2;7;103;179m"}, true},
    };
    for (const Caso& c : casos) {
        EstadoDaTela e = umaBarra();
        e.barras[0].retangulos[1] = {"BackgroundStroke", c.cor, c.acrilico};
        const std::string s = desenharBarra(e);
        const std::size_t i = s.find("0 BackgroundStroke");
        // Only this row is examined, because the fill row above sets a background of its own.
        const std::string linha = s.substr(i, s.find('\n', i) - i);
        EXPECT_EQ(c.fundos, fundosDaLinha(linha)) << std::hex << c.cor << ": " << linha;
        EXPECT_EQ(c.grao, linha.find("\u2591") != std::string::npos) << std::hex << c.cor;
        // The terminal is now narrower than label plus largura, so the row has to be cut, yet its
        // label must remain.
        e.colunas = 30;
        const std::string cortada = desenharBarra(e);
        EXPECT_NE(std::string::npos, cortada.find("0 BackgroundStroke")) << std::hex << c.cor;
    }
    // The last two arguments are column and row. Moving two columns or one row from the origin
    // lands on a square of the other shade.
    EXPECT_EQ(0x888888u, naColuna(0x80FFFFFFu, false, 0, 0));
    EXPECT_EQ(0x9C9C9Cu, naColuna(0x80FFFFFFu, false, 2, 0));
    EXPECT_EQ(0x9C9C9Cu, naColuna(0x80FFFFFFu, false, 0, 1));
}

// The letter colour follows each part's own theme: black for a Light bar, and grey 144 for a tray
// whose Default theme says neither light nor dark.
TEST(Tela, TemaClaroDaLetraEscuraEDefaultCinzenta) {
    EstadoDaTela e = umaBarra();
    e.barras[0].temaDaBarra = "Light";
    e.barras[0].temaDaBandeja = "Default";
    e.barras[0].retangulos[0].cor = 0xFFF3F3F3u;
    const std::string s = desenharBarra(e);
    EXPECT_NE(std::string::npos, s.find("\x1b[38;2;0;0;0m barra Light")) << s;
    EXPECT_NE(std::string::npos, s.find("\x1b[38;2;144;144;144mbandeja Default ")) << s;
    // The status says what the first taskbar shows, not the last colour some brush was given.
    EXPECT_NE(std::string::npos, s.find("mostra FFF3F3F3  tema Light")) << s;
}

TEST(Tela, LinhasContadasParaRedesenharNoLugar) {
    EstadoDaTela e = umaBarra();
    // Pushing an element of the same vector is allowed: push_back keeps the value correct even
    // when it reallocates.
    e.barras.push_back(e.barras[0]);
    e.barras.push_back(e.barras[0]);
    const std::string s = desenharBarra(e);
    // Three bars of two rectangles plus the status line make 7. The count must equal the line
    // feeds really written, or a redraw that moves up by it would start on the wrong row.
    EXPECT_EQ(7, linhasDoDesenho(e));
    EXPECT_EQ(7, std::count(s.begin(), s.end(), '\n'));
    EXPECT_NE(std::string::npos, s.find("2 BackgroundStroke")) << s;
}

// The visible characters of a drawn line (escape sequences take no column).
std::size_t visiveis(const std::string& linha) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < linha.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(linha[i]);
        if (c == 0x1b) {
            // Skips to the final byte of the sequence, which lies between 0x40 and 0x7e. The [
            // falls in that range too but only introduces the parameters, so it is excepted. The
            // outer loop then steps past the final byte, and a sequence cut short simply ends the
            // scan.
            for (++i; i < linha.size() && !(linha[i] >= 0x40 && linha[i] <= 0x7e && linha[i] != '['); ++i) {
            }
            continue;
        }
        // UTF-8 continuation bytes have 10 as their top bits and are not counted, so the
        // three-byte grain character counts as one column.
        if (c != '\n' && (c & 0xC0) != 0x80) ++n;
    }
    return n;
}

// At any width every line fits with its last column free, so the terminal never wraps and
// the picture redraws in place; each line still ends with its reset and erase.
TEST(Tela, LinhasCabemNaLargura) {
    for (int colunas : {20, 40, 60, 77, 200}) {
        EstadoDaTela e = umaBarra();
        e.colunas = colunas;
        e.largura = larguraParaColunas(colunas);
        const std::string s = desenharBarra(e);
        std::size_t inicio = 0, linhas = 0;
        for (std::size_t fim; (fim = s.find('\n', inicio)) != std::string::npos; inicio = fim + 1, ++linhas) {
            const std::string linha = s.substr(inicio, fim + 1 - inicio);
            EXPECT_LE(visiveis(linha), std::size_t(colunas - 1)) << colunas << " colunas: " << linha;
            // The closing sequence is 8 bytes long: four for the reset, three for the erase and
            // one for the line feed. The sum is zero when its last occurrence ends exactly at the
            // end of the line.
            EXPECT_EQ(0u, linha.rfind("\x1b[0m\x1b[K\n") + 8 - linha.size()) << linha;
        }
        EXPECT_EQ(std::size_t(linhasDoDesenho(e)), linhas);
    }
    // With the 19-column label this makes 58, within the 59 that a 60-column terminal allows.
    EXPECT_EQ(39, larguraParaColunas(60));
}

// The picture lives in the terminal's last rows; the rows above scroll on their own.
TEST(Tela, RegiaoPropriaNasUltimasLinhas) {
    const EstadoDaTela e = umaBarra();  // three rows
    // Three line feeds make room, then the cursor goes back up. Setting the scroll margins moves
    // the cursor home, so it is saved before and restored after; rows 1 to 27 keep scrolling and
    // 28 to 30 belong to the picture. The literals are split because a hex escape would swallow
    // the digit that follows it.
    EXPECT_EQ("\n\n\n\x1b[3A\x1b" "7\x1b[1;27r\x1b" "8", reservarRegiao(30, 3));
    const std::string d = desenharNaRegiao(e, 30);
    EXPECT_EQ(0u, d.find("\x1b" "7\x1b[28;1H0 BackgroundFill")) << d;
    EXPECT_NE(std::string::npos, d.find("\x1b[29;1H0 BackgroundStroke")) << d;
    EXPECT_NE(std::string::npos, d.find("\x1b[30;1Hmostra ")) << d;
    // No line feed: at the last row it would scroll the picture away.
    EXPECT_EQ(std::string::npos, d.find('\n')) << d;
    // Restoring the cursor must be the last thing written, so that ordinary output resumes in the
    // scrolling rows.
    EXPECT_EQ(d.size() - 2, d.rfind("\x1b" "8")) << d;
    // Releasing restores full-height scrolling, then a line feed from the last row leaves the
    // cursor below the picture.
    EXPECT_EQ("\x1b" "7\x1b[r\x1b" "8\x1b[30;1H\n", soltarRegiao(30));
    // Three rows left to scroll above the picture are enough; two are not.
    EXPECT_TRUE(cabeNoTerminal(6, 3));
    EXPECT_FALSE(cabeNoTerminal(5, 3));
}

// A size from the console wins over the variable, and 0 means that the console gave none. The
// variable counts only if its whole text is a positive number; otherwise the fallback is 24.
TEST(Tela, LinhasDaConsolaOuDeLINES) {
    EXPECT_EQ(50, linhasDoTerminal(50, "30"));
    EXPECT_EQ(30, linhasDoTerminal(0, "30"));
    EXPECT_EQ(24, linhasDoTerminal(0, nullptr));
    EXPECT_EQ(24, linhasDoTerminal(0, "30x"));
    EXPECT_EQ(24, linhasDoTerminal(0, "0"));
}

// Same order of preference as for the rows, with 80 as the fallback.
TEST(Tela, ColunasDaConsolaOuDeCOLUMNS) {
    EXPECT_EQ(120, colunasDoTerminal(120, "60"));
    EXPECT_EQ(60, colunasDoTerminal(0, "60"));
    EXPECT_EQ(80, colunasDoTerminal(0, nullptr));
    EXPECT_EQ(80, colunasDoTerminal(0, "60x"));
    EXPECT_EQ(80, colunasDoTerminal(0, "-5"));
}

// The time is right-aligned in nine characters with one decimal, so successive lines stay in
// column. Without a colour the line reports the theme instead.
TEST(Tela, LinhaSimplesPorMudanca) {
    EXPECT_EQ("    812.4 ms  barra 0  BackgroundFill  cor FF0078D7\n",
              linhaSimples(812.4, 0, "BackgroundFill", 0xFF0078D7u, ""));
    EXPECT_EQ("   1500.0 ms  barra 1  TaskbarFrame  tema Dark\n", linhaSimples(1500, 1, "TaskbarFrame", std::nullopt, "Dark"));
}

// Here the backdrop is the flat shade 0x10, seen unchanged at alpha 0. At alpha 128 white gives
// 128 + 16*127/255 = 136, which is 0x88.
TEST(Tela, TransparenciaSobreODesktop) {
    EXPECT_EQ(0x0078D7u, sobreODesktop(0xFF0078D7u));
    EXPECT_EQ(0x101010u, sobreODesktop(0x00FFFFFFu));
    EXPECT_EQ(0x888888u, sobreODesktop(0x80FFFFFFu));
}

// Omitted options keep two bars and an opaque solid 202020, while acrylic alone defaults to
// opacity 0.8. A solid colour may omit its opacity, but an acrylic one must give it. In refused
// rows the columns after aceito are fillers that are never compared.
TEST(OpcoesDaBarra, TabelaDeCasos) {
    using P = Opcoes::Preenchimento;
    struct Caso {
        std::vector<std::string> args;
        bool aceito;
        int barras;
        P preenchimento;
        std::uint32_t cor;
        double opacidade;
    };
    const Caso casos[] = {
        {{}, true, 2, P::Solido, 0x202020, 1.0},
        {{"--barras", "3"}, true, 3, P::Solido, 0x202020, 1.0},
        {{"--preenchimento", "solido:FF8000"}, true, 2, P::Solido, 0xFF8000, 1.0},
        {{"--preenchimento=solido:ff8000:0.5"}, true, 2, P::Solido, 0xFF8000, 0.5},
        {{"--preenchimento", "acrilico"}, true, 2, P::Acrilico, 0x202020, 0.8},
        {{"--preenchimento", "acrilico:102030:0.25"}, true, 2, P::Acrilico, 0x102030, 0.25},
        {{"--preenchimento", "gradiente"}, true, 2, P::Gradiente, 0x202020, 1.0},
        {{"--preenchimento", "nenhum", "--barras=1"}, true, 1, P::Nenhum, 0x202020, 1.0},
        {{"--barras", "0"}, false, 0, P::Solido, 0, 0},
        {{"--barras", "17"}, false, 0, P::Solido, 0, 0},
        {{"--barras", "1.5"}, false, 0, P::Solido, 0, 0},
        {{"--barras"}, false, 0, P::Solido, 0, 0},
        {{"--preenchimento", "acrilico:102030"}, false, 0, P::Solido, 0, 0},
        {{"--preenchimento", "solido:12345"}, false, 0, P::Solido, 0, 0},
        {{"--preenchimento", "solido:123456:1.5"}, false, 0, P::Solido, 0, 0},
        {{"--preenchimento", "solido:123456:1:2"}, false, 0, P::Solido, 0, 0},
        {{"--preenchimento", "gradiente:123456"}, false, 0, P::Solido, 0, 0},
        {{"--preenchimento", "azul"}, false, 0, P::Solido, 0, 0},
        {{"--duracao", "-3"}, false, 0, P::Solido, 0, 0},
        {{"--sem-tela=1"}, false, 0, P::Solido, 0, 0},
        {{"--rastro", ""}, false, 0, P::Solido, 0, 0},
        {{"--nada"}, false, 0, P::Solido, 0, 0},
        {{"extra"}, false, 0, P::Solido, 0, 0},
    };
    for (const auto& c : casos) {
        std::string junto;
        for (const auto& a : c.args) junto += "[" + a + "]";
        SCOPED_TRACE(junto);
        const auto r = interpretarOpcoes(c.args);
        // This must stop the test on a mismatch, because the lines below read through the
        // optional.
        ASSERT_EQ(c.aceito, r.opcoes.has_value()) << r.erro;
        if (!c.aceito) {
            EXPECT_FALSE(r.erro.empty());
            continue;
        }
        EXPECT_EQ(c.barras, r.opcoes->barras);
        EXPECT_EQ(int(c.preenchimento), int(r.opcoes->preenchimento));
        EXPECT_EQ(c.cor, r.opcoes->cor);
        EXPECT_DOUBLE_EQ(c.opacidade, r.opcoes->opacidade);
    }
}

TEST(OpcoesDaBarra, FicheirosDuracaoETela) {
    const auto r = interpretarOpcoes({"--duracao", "12.5", "--rastro", "r.jsonl", "--svg=l.svg", "--sem-tela",
                                      "--dll", "x.dll"});
    ASSERT_TRUE(r.opcoes) << r.erro;
    // Comparing optionals makes a missing duration fail the check instead of being dereferenced.
    EXPECT_EQ(std::optional<double>(12.5), r.opcoes->duracao);
    EXPECT_EQ("r.jsonl", r.opcoes->rastro);
    EXPECT_EQ("l.svg", r.opcoes->svg);
    EXPECT_EQ("x.dll", r.opcoes->dll);
    EXPECT_TRUE(r.opcoes->semTela);
    // Without --duracao the field stays empty, which keeps "no limit given" distinct from a
    // duration of zero.
    EXPECT_FALSE(interpretarOpcoes({}).opcoes->duracao);
    EXPECT_TRUE(interpretarOpcoes({"--barras", "1", "--help"}).opcoes->ajuda);
}

}  // namespace
