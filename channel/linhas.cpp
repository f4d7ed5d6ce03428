/*
 * Gathers received bytes in a fixed buffer, cuts them at line feeds and turns each line into a
 * command. A caller appends a read with acrescentar, calls proximaLinha until it returns false,
 * then calls aparar to make room for the next read. classificarLinha chooses a form by exact
 * length before it looks at the leading word; a line that fits no form gives a Comando of type
 * nenhum.
 */
#include "channel/linhas.h"

#include <cstring>

namespace {

bool branco(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

int valorHex(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool igual(std::span<const std::uint8_t> bytes, const char* texto, std::size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), texto, n) == 0;
}

}  // namespace

std::optional<std::uint32_t> lerArgumentoDeCor(std::span<const std::uint8_t> texto) noexcept {
    // An empty span may carry a null pointer, which memchr must not receive.
    const void* zero = texto.empty() ? nullptr : std::memchr(texto.data(), 0, texto.size());
    if (zero) texto = texto.first(static_cast<const std::uint8_t*>(zero) - texto.data());

    std::size_t i = 0;
    while (i < texto.size() && branco(texto[i])) ++i;

    constexpr std::size_t largura = 6;
    std::size_t consumidos = 0;
    // Sign and prefix use up the width too, leading blanks do not: "-0x123" leaves room for three
    // digits.
    auto resta = [&](std::size_t k) { return i + k <= texto.size() && consumidos + k <= largura; };

    bool negativo = false;
    if (resta(1) && (texto[i] == '+' || texto[i] == '-')) {
        negativo = texto[i] == '-';
        ++i;
        ++consumidos;
    }
    if (resta(2) && texto[i] == '0' && (texto[i + 1] == 'x' || texto[i + 1] == 'X')) {
        i += 2;
        consumidos += 2;
    }
    std::uint32_t v = 0;
    std::size_t digitos = 0;
    while (resta(1)) {
        int d = valorHex(texto[i]);
        if (d < 0) break;
        // At most six digits get here, so v stays below 2^24 and cannot overflow.
        v = v * 16 + static_cast<std::uint32_t>(d);
        ++i;
        ++consumidos;
        ++digitos;
    }
    if (digitos == 0) return std::nullopt;
    // Unsigned negation wraps: "-1" gives 0xFFFFFFFF, which classificarLinha reads as red, green
    // and blue 255.
    return negativo ? 0u - v : v;
}

namespace {

// Exactly two hexadecimal digits per byte, nothing else (no blank, sign or prefix).
bool lerBytesHex(std::span<const std::uint8_t> texto, BYTE* bytes) noexcept {
    // The length must be even, since i + 1 is read unchecked, and `bytes` needs room for half of
    // it; lerAparencia passes 6 or 8 digits.
    for (std::size_t i = 0; i < texto.size(); i += 2) {
        int alto = valorHex(texto[i]), baixo = valorHex(texto[i + 1]);
        if (alto < 0 || baixo < 0) return false;
        bytes[i / 2] = static_cast<BYTE>(alto * 16 + baixo);
    }
    return true;
}

// "RRGGBB" or "RRGGBBAA" (alpha `alfa` for the short form).
Comando lerAparencia(Aparencia::Tipo tipo, std::span<const std::uint8_t> argumento, BYTE alfa) noexcept {
    // The fourth byte keeps `alfa` unless eight digits overwrite it.
    BYTE b[4] = {0, 0, 0, alfa};
    if (!lerBytesHex(argumento, b)) return {};
    return {Comando::aparencia, Aparencia(tipo, xaml::Color{b[3], b[0], b[1], b[2]})};
}

}  // namespace

Comando classificarLinha(std::span<const std::uint8_t> linha) noexcept {
    // Each length is the word with its blank plus the digits: 4 + 6 = 10, 4 + 8 = 12, 9 + 6 = 15,
    // 9 + 8 = 17.
    switch (linha.size()) {
        case 6:
            if (igual(linha, "normal", 6)) return {Comando::normal, {}};
            break;
        case 10:
            // The old form keeps its lenient "%6x" reading, for the clients that rely on it.
            if (igual(linha, "cor ", 4)) {
                if (auto v = lerArgumentoDeCor(linha.subspan(4))) {
                    return {Comando::aparencia,
                            xaml::Color{255, static_cast<BYTE>(*v >> 16), static_cast<BYTE>(*v >> 8), static_cast<BYTE>(*v)}};
                }
            }
            break;
        case 12:
            if (igual(linha, "cor ", 4)) return lerAparencia(Aparencia::solida, linha.subspan(4), 255);
            break;
        case 15:
        case 17:
            if (igual(linha, "acrilico ", 9))
                return lerAparencia(Aparencia::acrilica, linha.subspan(9), opacidadeAcrilicaPadrao);
            break;
    }
    return {};
}

bool Pendentes::acrescentar(const void* bytes, std::size_t n) noexcept {
    // fim_ never exceeds capacidade, so the subtraction cannot wrap, as fim_ + n could.
    if (n > capacidade - fim_) return false;
    if (n) std::memcpy(bytes_.data() + fim_, bytes, n);
    fim_ += n;
    return true;
}

bool Pendentes::proximaLinha(std::span<const std::uint8_t>& linha) noexcept {
    if (procurado_ < inicio_) procurado_ = inicio_;
    const void* lf = procurado_ < fim_ ? std::memchr(bytes_.data() + procurado_, '\n', fim_ - procurado_) : nullptr;
    if (!lf) {
        // The next search starts at the bytes still to come instead of rescanning a partial line.
        procurado_ = fim_;
        return false;
    }
    std::size_t posicao = static_cast<const std::uint8_t*>(lf) - bytes_.data();
    std::size_t comprimento = posicao - inicio_;
    if (comprimento > 0 && bytes_[posicao - 1] == '\r') --comprimento;
    linha = std::span<const std::uint8_t>(bytes_.data() + inicio_, comprimento);
    inicio_ = posicao + 1;
    procurado_ = inicio_;
    return true;
}

void Pendentes::aparar() noexcept {
    std::size_t resto = fim_ - inicio_;
    // Offsets are rebased to the fragment: inicio_ 10, procurado_ and fim_ 15 become 0, 5 and 5.
    std::size_t visto = procurado_ > inicio_ ? procurado_ - inicio_ : 0;
    // Keeping at most limiteDoFragmento bytes guarantees space for one full read afterwards.
    if (resto > limiteDoFragmento) {
        resto = visto = 0;
    } else if (inicio_ > 0 && resto > 0) {
        std::memmove(bytes_.data(), bytes_.data() + inicio_, resto);
    }
    inicio_ = 0;
    fim_ = resto;
    procurado_ = visto;
}
