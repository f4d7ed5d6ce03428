/*
 * Checks the log's printf-like formatter and its UTF-8 encoder against exact expected text. fmt
 * packs typed arguments into the array that registro::formatar reads, so the cases show how each
 * conversion meets the kind of argument it is given. The larger tests are tables run by one loop,
 * and hex spells encoded bytes out so that a failure can be read.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "log/mensagens.h"
#include "log/registro.h"
#include "log/utf8.h"

namespace {

using registro::Argumento;
using registro::argumento;

// Shows that %d takes a scoped enum by its underlying value: Escuro prints as 2.
enum class Tema : std::int32_t { Escuro = 2 };

template <class... A>
std::wstring fmt(const wchar_t* formato, const A&... args) {
    // C++ has no arrays of zero elements, so a call without arguments passes null and a count of
    // 0.
    if constexpr (sizeof...(A) == 0) {
        return registro::formatar(formato, nullptr, 0);
    } else {
        const Argumento lista[] = {argumento(args)...};
        return registro::formatar(formato, lista, sizeof...(A));
    }
}

std::string hex(const std::string& s) {
    std::string r;
    const char* d = "0123456789ABCDEF";
    // As unsigned char, 0xC3 gives 12 and 3, hence "C3"; a signed char would be negative and index
    // before the start of d.
    for (unsigned char c : s) {
        if (!r.empty()) r += ' ';
        r += d[c >> 4];
        r += d[c & 15];
    }
    return r;
}

// A width counts the minus sign, so -5 under %03d gives -05, and it never cuts: 123 under %02d
// stays whole. Under %08X a negative 32-bit value shows its two's complement, so -2147024891 gives
// 80070005. A null string prints as nothing.
TEST(Formatar, CadaConversao) {
    const std::wstring nome = L"BackgroundFill";
    const std::wstring_view vista = L"vista";
    struct Caso {
        std::wstring obtido, esperado;
    } casos[] = {
        {fmt(L"%s", L"pe\u00e7as \u2014 \u00e1rvore"), L"pe\u00e7as \u2014 \u00e1rvore"},
        {fmt(L"[%s|%s|%s]", nome, vista, static_cast<const wchar_t*>(nullptr)), L"[BackgroundFill|vista|]"},
        {fmt(L"%d %d %d", 0, -7, INT_MAX), L"0 -7 2147483647"},
        {fmt(L"%d", std::int64_t{-9000000000}), L"-9000000000"},
        {fmt(L"%d", Tema::Escuro), L"2"},
        {fmt(L"%d", 5u), L"5"},
        {fmt(L"%lu", 4242ul), L"4242"},
        {fmt(L"%lu", std::uint32_t{4294967295u}), L"4294967295"},
        {fmt(L"%llu", std::uint64_t{18446744073709551615ull}), L"18446744073709551615"},
        {fmt(L"%zu", std::size_t{12}), L"12"},
        {fmt(L"%02d|%02d|%02d", 3, 14, 123), L"03|14|123"},
        {fmt(L"%03d|%03d", 7, -5), L"007|-05"},
        {fmt(L"0x%08X", std::uint32_t{0x8000FFFF}), L"0x8000FFFF"},
        {fmt(L"0x%08X", std::uint32_t{0xAB}), L"0x000000AB"},
        {fmt(L"0x%08X", std::int32_t{-2147024891}), L"0x80070005"},
        {fmt(L"%x", 255), L"ff"},
        {fmt(L"100%% %s", L"x"), L"100% x"},
        {fmt(L"%5s|%3d", L"ab", 4), L"   ab|  4"},
        {fmt(L"sem conversao"), L"sem conversao"},
    };
    for (const auto& c : casos) EXPECT_EQ(c.obtido, c.esperado);
}

// What cannot be converted comes out as written, so the rest of the line still reaches the log.
TEST(Formatar, ConversaoQueNaoServeFicaComoEsta) {
    struct Caso {
        std::wstring obtido, esperado;
    } casos[] = {
        // The wrong kind uses the argument up, so later conversions keep their own.
        {fmt(L"%d e %s", L"texto", L"b"), L"%d e b"},
        {fmt(L"%s e %d", 5, 6), L"%s e 6"},
        {fmt(L"0x%08X", L"x"), L"0x%08X"},
        {fmt(L"%zu", L"x"), L"%zu"},
        // Too few arguments.
        {fmt(L"%s %d %lu"), L"%s %d %lu"},
        {fmt(L"a=%d b=%d", 1), L"a=1 b=%d"},
        // Unknown conversions and a lone percent sign at the end.
        {fmt(L"%f %c %S %q", 1, 2), L"%f %c %S %q"},
        {fmt(L"%lls", L"x"), L"%lls"},
        {fmt(L"fim %"), L"fim %"},
        {fmt(L"%0"), L"%0"},
        // Extra arguments are ignored.
        {fmt(L"%d", 1, 2, L"x"), L"1"},
    };
    for (const auto& c : casos) EXPECT_EQ(c.obtido, c.esperado);
    EXPECT_EQ(registro::formatar(nullptr, nullptr, 0), L"");
    // A huge width is capped rather than allocated.
    EXPECT_EQ(fmt(L"%99999999999999999999d", 1).size(), 256u);
}

// The argument types matter as much as the values: a kind that did not suit its conversion would
// leave the raw conversion in the text and fail the comparison.
TEST(Formatar, MensagensDoRegistro) {
    EXPECT_EQ(fmt(mensagens::vigiaLigado, std::uint32_t{0}), L"vigia da \u00e1rvore ligado: 0x00000000");
    EXPECT_EQ(fmt(mensagens::setSiteFalhou, std::uint32_t{0x80004002}), L"SetSite falhou: 0x80004002");
    EXPECT_EQ(fmt(mensagens::canoAberto, std::wstring(L"\\\\.\\pipe\\ulo-barra-v1-1")),
              L"cano aberto: \\\\.\\pipe\\ulo-barra-v1-1");
    EXPECT_EQ(fmt(mensagens::createNamedPipeFalhou, 231ul), L"CreateNamedPipe falhou: 231");
    EXPECT_EQ(fmt(mensagens::uloDesconectou, std::uint64_t{3}),
              L"Ulo desconectou (cliente 3) \u2014 barra volta ao normal");
    EXPECT_EQ(fmt(mensagens::temaFixo, L"Taskbar.TaskbarFrame", L"", 0, std::size_t{2}),
              L"tema fixo em Taskbar.TaskbarFrame () = 0 \u2014 2 pe\u00e7as com tema");
    EXPECT_EQ(fmt(mensagens::acheiNaBarra, L"BackgroundFill", std::size_t{1}),
              L"achei BackgroundFill na barra (1 pe\u00e7as)");
    EXPECT_EQ(fmt(mensagens::pecaSemFila, L"BackgroundStroke"),
              L"pe\u00e7a BackgroundStroke sem fila de tela \u2014 ignorada");
}

// A lone surrogate, high or low, becomes U+FFFD (EF BF BD) and its neighbour survives. The last
// row sits on the edges between lengths, such as 7F and 80 or 7FF and 800, and its leading zero
// must not end the text.
TEST(Utf8, SequenciasDeCadaTamanho) {
    // With a 16-bit wchar_t U+1F600 takes a surrogate pair, with a 32-bit one a single unit; both
    // must give the same four bytes.
    std::wstring risonho = sizeof(wchar_t) == 2 ? std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}
                                                 : std::wstring(1, wchar_t(0x1F600));
    struct Caso {
        std::wstring entrada;
        std::string bytes;
    } casos[] = {
        {L"pe\u00e7as", "70 65 C3 A7 61 73"},
        {L"\u2014", "E2 80 94"},
        {risonho, "F0 9F 98 80"},
        // UTF-16 pairs are joined whatever the width of wchar_t.
        {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "F0 9F 98 80"},
        {std::wstring{wchar_t(0xD83D), L'a'}, "EF BF BD 61"},
        {std::wstring{L'a', wchar_t(0xDE00)}, "61 EF BF BD"},
        {std::wstring{wchar_t(0xD83D)}, "EF BF BD"},
        {std::wstring(1, L'\0') + L"\u007f\u0080\u07ff\u0800\uffff", "00 7F C2 80 DF BF E0 A0 80 EF BF BF"},
    };
    for (const auto& c : casos) EXPECT_EQ(hex(registro::paraUtf8(c.entrada)), c.bytes);
}

}  // namespace
