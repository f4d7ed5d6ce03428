/*
 * Checks how the bytes a client writes become commands. Most tests feed strings through Pendentes,
 * which keeps an unfinished line from one read to the next, and compare the accepted commands as
 * short texts. The table of colour arguments goes straight to classificarLinha, with no line feed
 * and no buffer. Each test makes its own Pendentes, so no leftover bytes pass between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/linhas.h"
#include "cores.h"

namespace {

// The span only points into s, so the string must outlive it.
std::span<const std::uint8_t> bytesDe(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// "normal", "AARRGGBB", "acrilico AARRGGBB" or "nenhum": what one line means.
std::string descrever(const Comando& c) {
    switch (c.tipo) {
        case Comando::normal: return "normal";
        case Comando::aparencia: return textoDaCor(AparenciaOpcional(c.valor));
        default: return "nenhum";
    }
}

// Feeds `bytes` to a Pendentes in reads of `leitura` bytes; every accepted command.
std::vector<std::string> comandosDe(Pendentes& p, const std::string& bytes, std::size_t leitura = 256) {
    std::vector<std::string> vistos;
    // `leitura` must not be zero, or i would never advance. The last read may be shorter: 600
    // bytes in reads of 256 arrive as 256, 256 and 88.
    for (std::size_t i = 0; i < bytes.size(); i += leitura) {
        std::string parte = bytes.substr(i, leitura);
        p.receber(parte.data(), parte.size(), [&](const Comando& c) { vistos.push_back(descrever(c)); });
        EXPECT_LE(p.tamanho(), Pendentes::limiteDoFragmento) << "depois de uma leitura em " << i;
    }
    return vistos;
}

// Starts from an empty buffer and throws it away, so an unfinished line at the end of `bytes`
// leaves no trace in the result.
std::vector<std::string> comandosDe(const std::string& bytes, std::size_t leitura = 256) {
    Pendentes p;
    return comandosDe(p, bytes, leitura);
}

struct CasoDeArgumento {
    std::string argumento;  // the six bytes after "cor "
    const char* esperado;   // "FFRRGGBB", or "nenhum" when the line is ignored
};

// The six characters are read leniently: leading blanks, a sign and a 0x prefix are accepted, and
// reading stops at the first character that is no digit, so "12g456" is 0x12. Without a single
// digit the line is ignored. A minus negates the value in full width and the low 24 bits stay:
// "-00001" gives FFFFFF, printed with alpha FF.
TEST(ArgumentoDeCor, LidoComoUmHexDeSeisCaracteres) {
    using namespace std::string_literals;
    // The literals with a zero byte are split because "\0456" in one piece would be the octal
    // escape \045 and a 6. The s suffix keeps the bytes after the zero.
    const CasoDeArgumento casos[] = {
        {"ff8000", "FFFF8000"},
        {"FF8000", "FFFF8000"},
        {"ABCDEF", "FFABCDEF"},
        {"12g456", "FF000012"},
        {"  12ab", "FF0012AB"},
        {"\t12345", "FF012345"},
        {"\v\f\r123", "FF000123"},
        {"0x00ff", "FF0000FF"},
        {"+0x1ff", "FF0001FF"},
        {"0X1   ", "FF000001"},
        {"0x0x12", "FF000000"},  // the second 0 is a digit: no x follows it as a prefix
        {"-00001", "FFFFFFFF"},
        {"-0x001", "FFFFFFFF"},
        {"-80000", "FFF80000"},  // top byte of the negated value dropped
        {"12\0"s "456", "FF000012"},
        {"xyzxyz", "nenhum"},
        {"0xzzzz", "nenhum"},
        {"    0x", "nenhum"},
        {"      ", "nenhum"},
        {"+-1234", "nenhum"},
        {"+ 1234", "nenhum"},
        {"\0"s "12345", "nenhum"},
    };
    for (const auto& caso : casos) {
        // Guards the table itself: an argument of another length would fall under another rule,
        // such as the eight strict digits of a colour with alpha.
        ASSERT_EQ(caso.argumento.size(), 6u);
        std::string linha = "cor " + caso.argumento;
        EXPECT_EQ(descrever(classificarLinha(bytesDe(linha))), caso.esperado)
            << "argumento \"" << ::testing::PrintToString(caso.argumento) << "\"";
    }
}

struct CasoDeLinha {
    std::string escrito;  // what the client writes, line feed included
    const char* esperado;
};

// One carriage return before the line feed belongs to the line ending; a second one stays in the
// line and spoils it. The rest is compared byte for byte, case included, and "cor " needs exactly
// six more bytes here, 10 in all.
TEST(Linhas, SoOsDoisComandosExatos) {
    using namespace std::string_literals;
    const CasoDeLinha casos[] = {
        {"normal\n", "normal"},
        {"normal\r\n", "normal"},
        {"normal\r\r\n", "nenhum"},
        {"cor 0078d7\n", "FF0078D7"},
        {"cor 0078d7\r\n", "FF0078D7"},
        {"cor 0078d7\r\r\n", "nenhum"},
        {"cor 12345\n", "nenhum"},    // 9 bytes
        {"cor 1234567\n", "nenhum"},  // 11 bytes
        {"cor  12345\n", "FF012345"},  // 10 bytes: the blank belongs to the argument
        {"Cor 123456\n", "nenhum"},
        {"COR 123456\n", "nenhum"},
        {"cor\t123456\n", "nenhum"},
        {"Normal\n", "nenhum"},
        {"NORMAL\n", "nenhum"},
        {" normal\n", "nenhum"},
        {"normal \n", "nenhum"},
        {"\rnormal\n", "nenhum"},
        {"normal\0\n"s, "nenhum"},
        {"\n", "nenhum"},
        {"\r\n", "nenhum"},
    };
    for (const auto& caso : casos) {
        auto vistos = comandosDe(caso.escrito);
        std::vector<std::string> esperado;
        // An ignored line never reaches the callback, so the list must be empty, not hold the word
        // "nenhum".
        if (std::string(caso.esperado) != "nenhum") esperado.push_back(caso.esperado);
        EXPECT_EQ(vistos, esperado) << "linha " << ::testing::PrintToString(caso.escrito);
    }
}

// The new forms take exactly the hexadecimal digits shown, in either case, and nothing else.
TEST(Linhas, AparenciasComAlfaEAcrilico) {
    using namespace std::string_literals;
    // Alpha is written last but printed first: "0078d780" becomes 800078D7. An acrylic colour
    // without alpha gets 80. Unlike the six characters after "cor ", these forms refuse signs,
    // blanks and a 0x prefix even when the length fits.
    const CasoDeLinha casos[] = {
        {"cor 0078d780\n", "800078D7"},
        {"cor 0078D780\r\n", "800078D7"},
        {"cor 00000000\n", "00000000"},
        {"cor AbCdEf7F\n", "7FABCDEF"},
        {"acrilico 0078d7cc\n", "acrilico CC0078D7"},
        {"acrilico 0078D7\n", "acrilico 800078D7"},
        {"acrilico FFFFFF00\r\n", "acrilico 00FFFFFF"},
        {"cor 0078d78\n", "nenhum"},           // 11 bytes
        {"cor 0078d7800\n", "nenhum"},         // 13 bytes
        {"acrilico 0078d\n", "nenhum"},        // 14 bytes
        {"acrilico 0078d7c\n", "nenhum"},      // 16 bytes
        {"acrilico 0078d7cc0\n", "nenhum"},    // 18 bytes
        {"cor +078d780\n", "nenhum"},
        {"cor -078d780\n", "nenhum"},
        {"cor 0x78d780\n", "nenhum"},
        {"acrilico 0x78d7\n", "nenhum"},
        {"acrilico +078d7\n", "nenhum"},
        {"cor  078d780\n", "nenhum"},
        {"cor 0078d7 0\n", "nenhum"},
        {"acrilico  078d7\n", "nenhum"},
        {"acrilico 0078d7\t\n", "nenhum"},    // 16 bytes with the tab
        {"cor 0078\0d780\n"s, "nenhum"},
        {"acrilico 00\0" "8d7\n"s, "nenhum"},
        {"cor 0078g780\n", "nenhum"},
        {"Acrilico 0078d7\n", "nenhum"},
        {"ACRILICO 0078d7cc\n", "nenhum"},
        {"acrílico 0078d7\n", "nenhum"},      // the accent is two bytes: 16 in all
        {"acrilico\t0078d7\n", "nenhum"},
        {"acrilico 0078d7\r\r\n", "nenhum"},
    };
    for (const auto& caso : casos) {
        auto vistos = comandosDe(caso.escrito);
        std::vector<std::string> esperado;
        if (std::string(caso.esperado) != "nenhum") esperado.push_back(caso.esperado);
        EXPECT_EQ(vistos, esperado) << "linha " << ::testing::PrintToString(caso.escrito);
    }
}

TEST(Linhas, VariasNumaLeituraEUmaPartidaEmTres) {
    EXPECT_EQ(comandosDe("cor ff0000\nnormal\ncor 00ff00\n"),
              (std::vector<std::string>{"FFFF0000", "normal", "FF00FF00"}));

    Pendentes p;
    EXPECT_TRUE(comandosDe(p, "co").empty());
    EXPECT_TRUE(comandosDe(p, "r 0078").empty());
    // "co" and "r 0078" are 2 + 6 bytes, kept whole until a line feed comes.
    EXPECT_EQ(p.tamanho(), 8u);
    // This read both ends the pending line and begins another, so one command comes out and "nor"
    // stays behind.
    EXPECT_EQ(comandosDe(p, "d7\nnor"), std::vector<std::string>{"FF0078D7"});
    EXPECT_EQ(p.tamanho(), 3u) << "o começo da linha seguinte fica";
    EXPECT_EQ(comandosDe(p, "mal\n"), std::vector<std::string>{"normal"});
    EXPECT_EQ(p.tamanho(), 0u);
}

TEST(Linhas, FragmentoDeMaisDe4096BytesEDescartado) {
    // Exactly 4096 bytes stay: the line feed then ends one long line, which is ignored.
    Pendentes cheio;
    EXPECT_TRUE(comandosDe(cheio, std::string(4096, 'x')).empty());
    EXPECT_EQ(cheio.tamanho(), 4096u);
    // The line feed ends a single line of 4096 x's plus "normal", so no command may be found at
    // its tail, yet the buffer is emptied.
    EXPECT_TRUE(comandosDe(cheio, "normal\n").empty());
    EXPECT_EQ(cheio.tamanho(), 0u);

    // One byte more and the fragment goes: what follows is a line of its own.
    Pendentes passou;
    // In reads of 256, the first sixteen fill exactly 4096 bytes and the seventeenth brings the
    // one that passes the limit; the whole fragment is then dropped, not just the excess.
    EXPECT_TRUE(comandosDe(passou, std::string(4097, 'x')).empty());
    EXPECT_EQ(passou.tamanho(), 0u);
    EXPECT_EQ(comandosDe(passou, "normal\n"), std::vector<std::string>{"normal"});
}

TEST(Linhas, NuncaMaisDoQueUmFragmentoEUmaLeitura) {
    Pendentes p;
    std::string fragmento(4096, 'y');
    comandosDe(p, fragmento);
    ASSERT_EQ(p.tamanho(), 4096u);
    std::string leitura(256, 'z');
    // acrescentar is called directly because receber would also trim the fragment. This shows the
    // largest state between the two steps: 4096 + 256 = 4352 bytes.
    EXPECT_TRUE(p.acrescentar(leitura.data(), leitura.size()));
    EXPECT_EQ(p.tamanho(), Pendentes::capacidade);
    EXPECT_EQ(Pendentes::capacidade, 4352u);
    EXPECT_FALSE(p.acrescentar("a", 1)) << "a full buffer takes nothing more";
    std::span<const std::uint8_t> linha;
    // With no line feed in the buffer there is no line to take, so nothing is consumed and aparar
    // still finds 4352 bytes, over the 4096 allowed, and drops them all.
    EXPECT_FALSE(p.proximaLinha(linha));
    p.aparar();
    EXPECT_EQ(p.tamanho(), 0u);
}

}  // namespace
