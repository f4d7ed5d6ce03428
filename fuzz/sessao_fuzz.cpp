// The session's byte handling under arbitrary input and arbitrary read sizes, against
// a plain reading of the line protocol written apart from it.
//
// Input: byte 0 gives k = byte % 8; the next k bytes give the read sizes (byte + 1,
// so 1 to 256), used in turn; k = 0 means reads of 256. The rest is what the client
// writes.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "channel/linhas.h"

namespace {

// Aborts on a false condition, so that the fuzzer keeps the input as a crash. The condition's text
// goes through %s, which keeps a % inside it from being read as a conversion.
#define EXIGIR(cond, ...)                                        \
    do {                                                         \
        if (!(cond)) {                                           \
            std::fprintf(stderr, "falhou: %s: ", #cond);         \
            std::fprintf(stderr, __VA_ARGS__);                   \
            std::fprintf(stderr, "\n");                          \
            std::abort();                                        \
        }                                                        \
    } while (0)

// -1 for "normal", else a look: the colour value 0xAARRGGBB, plus 2^32 for acrylic.
using Cmd = std::int64_t;
// Cannot collide with a look: looks run from 0 to 2^33 - 1.
constexpr Cmd cmdNormal = -1;
constexpr Cmd cmdAcrilico = Cmd{1} << 32;

// `n` hexadecimal digits and nothing else, as a number.
std::optional<std::uint32_t> hexExato(const std::string& s, std::size_t n) {
    if (s.size() != n) return std::nullopt;
    // Checked before the conversion because std::stoul would also take blanks, a sign or a prefix:
    // "0x12AB" has six characters but is refused here for its x.
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16));
}

// "RRGGBB" with alpha `alfa`, or "RRGGBBAA".
std::optional<Cmd> lookReferencia(const std::string& arg, std::uint32_t alfa) {
    if (auto v = hexExato(arg, 6)) return Cmd{(alfa << 24) | *v};
    // The alpha comes last in the text and first in the value, and alfa is not used: "10203040"
    // gives 0x40102030.
    if (auto v = hexExato(arg, 8)) return Cmd{((*v & 0xFFu) << 24) | (*v >> 8)};
    return std::nullopt;
}

// The looser reading of six characters, as a C conversion to base 16 makes it: blanks, a sign and
// a 0x prefix may lead, and it stops at the first character that is no digit. "-0x12z" gives 0 -
// 0x12 = 0xFFFFFFEE, of which the caller keeps 0xFFFFEE.
std::optional<std::uint32_t> argumentoReferencia(std::string s) {
    s = s.substr(0, s.find('\0'));
    std::size_t p = s.find_first_not_of(" \t\v\f\r");
    if (p == std::string::npos) return std::nullopt;
    std::string t = s.substr(p, 6);  // everything the conversion may consume
    std::size_t q = 0;
    bool negativo = false;
    if (q < t.size() && (t[q] == '+' || t[q] == '-')) negativo = t[q++] == '-';
    // The prefix is skipped even when no digit follows, so "0xzz" ends with no digits and gives
    // nothing, while "0zz" gives 0.
    if (q + 2 <= t.size() && t[q] == '0' && (t[q + 1] == 'x' || t[q + 1] == 'X')) q += 2;
    std::string digitos;
    while (q < t.size() && std::isxdigit(static_cast<unsigned char>(t[q]))) digitos += t[q++];
    if (digitos.empty()) return std::nullopt;
    std::uint32_t v = static_cast<std::uint32_t>(std::stoul(digitos, nullptr, 16));
    return negativo ? 0u - v : v;
}

struct Referencia {
    std::string pendente;

    void receber(const std::string& leitura, std::vector<Cmd>& saida) {
        pendente += leitura;
        std::size_t lf;
        while ((lf = pendente.find('\n')) != std::string::npos) {
            std::string linha = pendente.substr(0, lf);
            pendente.erase(0, lf + 1);
            // One CR goes with the LF; a second would stay and count in the line's length.
            if (!linha.empty() && linha.back() == '\r') linha.pop_back();
            if (linha == "normal") {
                saida.push_back(cmdNormal);
            } else if (linha.size() == 10 && linha.compare(0, 4, "cor ") == 0) {
                if (auto v = argumentoReferencia(linha.substr(4))) saida.push_back(0xFF000000u | (*v & 0xFFFFFFu));
            } else if (linha.size() == 12 && linha.compare(0, 4, "cor ") == 0) {
                // The 0 is never used: a line of 12 leaves eight characters, and those carry their
                // own alpha.
                if (auto v = lookReferencia(linha.substr(4), 0)) saida.push_back(*v);
            } else if ((linha.size() == 15 || linha.size() == 17) && linha.compare(0, 9, "acrilico ") == 0) {
                // "acrilico 102030" has 15 characters and gives 0x180102030: the acrylic bit,
                // alpha 0x80 and the colour.
                if (auto v = lookReferencia(linha.substr(9), 0x80)) saida.push_back(cmdAcrilico | *v);
            }
        }
        // Runs after the complete lines are gone, so it measures the unfinished one alone: 4096
        // bytes stay, 4097 are dropped whole, and what later arrives of that line is read as a new
        // one.
        if (pendente.size() > 4096) pendente.clear();
    }
};

Cmd comoCmd(const Comando& c) {
    if (c.tipo == Comando::normal) return cmdNormal;
    EXIGIR(c.tipo == Comando::aparencia, "comando nenhum entregue");
    const xaml::Color& v = c.valor.cor;
    // Joined in unsigned 32 bits, so an alpha of 0x80 or more still widens to a positive Cmd.
    Cmd cor = (std::uint32_t{v.A} << 24) | (std::uint32_t{v.R} << 16) | (std::uint32_t{v.G} << 8) | v.B;
    return c.valor.tipo == Aparencia::acrilica ? cmdAcrilico | cor : cor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    if (n == 0) return 0;
    std::size_t k = dados[0] % 8;
    if (1 + k > n) return 0;
    std::vector<std::size_t> tamanhos;
    // Bytes 0 and 4 give reads of 1, 5, 1, 5 and so on.
    for (std::size_t i = 0; i < k; ++i) tamanhos.push_back(std::size_t{dados[1 + i]} + 1);
    if (tamanhos.empty()) tamanhos.push_back(Pendentes::tamanhoDaLeitura);
    const std::uint8_t* texto = dados + 1 + k;
    std::size_t resto = n - 1 - k;

    Pendentes pendentes;
    Referencia referencia;
    std::vector<Cmd> doNucleo, esperados;
    for (std::size_t pos = 0, vez = 0; pos < resto; ++vez) {
        std::size_t t = std::min(tamanhos[vez % tamanhos.size()], resto - pos);
        EXIGIR(t <= Pendentes::tamanhoDaLeitura, "leitura de %zu", t);
        doNucleo.clear();
        esperados.clear();
        pendentes.receber(texto + pos, t, [&](const Comando& c) {
            EXIGIR(pendentes.tamanho() <= Pendentes::capacidade, "%zu bytes pendentes", pendentes.tamanho());
            doNucleo.push_back(comoCmd(c));
        });
        // Built with its length, so zero bytes in the input reach the reference as well.
        referencia.receber(std::string(reinterpret_cast<const char*>(texto + pos), t), esperados);
        pos += t;

        EXIGIR(pendentes.tamanho() <= Pendentes::limiteDoFragmento, "%zu bytes depois da leitura", pendentes.tamanho());
        EXIGIR(pendentes.tamanho() == referencia.pendente.size(), "%zu pendentes, a referência tem %zu",
               pendentes.tamanho(), referencia.pendente.size());
        EXIGIR(doNucleo.size() == esperados.size(), "%zu comandos, a referência tem %zu", doNucleo.size(),
               esperados.size());
        for (std::size_t i = 0; i < doNucleo.size(); ++i) {
            EXIGIR(doNucleo[i] == esperados[i], "comando %zu: %llx, a referência %llx", i,
                   static_cast<unsigned long long>(doNucleo[i]), static_cast<unsigned long long>(esperados[i]));
        }
    }
    return 0;
}
