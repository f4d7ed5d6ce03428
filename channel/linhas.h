// The byte handling of a client session, apart from any connection: cutting the
// bytes received into lines and recognising the commands (a look, or "normal").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "channel/aparencia.h"

struct Comando {
    enum Tipo { nenhum, normal, aparencia } tipo = nenhum;
    Aparencia valor{};  // only for `aparencia`
};

// The tint opacity of "acrilico RRGGBB": 80 (hex), about one half.
inline constexpr BYTE opacidadeAcrilicaPadrao = 0x80;

// Reads the colour argument the way a "%6x" conversion does, over `texto` up to its
// first zero byte: blanks skipped, then at most six characters (sign, "0x" prefix,
// hexadecimal digits). Nothing when no digit was consumed.
std::optional<std::uint32_t> lerArgumentoDeCor(std::span<const std::uint8_t> texto) noexcept;

// Classifies one line (without its line feed and its one trailing carriage return).
Comando classificarLinha(std::span<const std::uint8_t> linha) noexcept;

// What has been received and not yet consumed as lines. Fixed storage: the bytes
// never exceed what one fragment and one read may hold, so nothing is allocated.
class Pendentes {
public:
    static constexpr std::size_t tamanhoDaLeitura = 256;
    static constexpr std::size_t limiteDoFragmento = 4096;
    static constexpr std::size_t capacidade = limiteDoFragmento + tamanhoDaLeitura;  // 4352

    // Appends one read; false (and nothing appended) when it would not fit, which
    // cannot happen for reads of at most tamanhoDaLeitura bytes between passes.
    bool acrescentar(const void* bytes, std::size_t n) noexcept;

    // Takes the next complete line from the front, without its line feed and without
    // one trailing carriage return. The view lasts until the next acrescentar or aparar.
    bool proximaLinha(std::span<const std::uint8_t>& linha) noexcept;

    // Once no line feed is left: moves the fragment to the front, and drops it when it
    // is longer than limiteDoFragmento.
    void aparar() noexcept;

    std::size_t tamanho() const noexcept { return fim_ - inicio_; }

    // One read through all three steps: every accepted command goes to `aoComando`,
    // in order.
    template <class F>
    void receber(const void* bytes, std::size_t n, F&& aoComando) {
        if (!acrescentar(bytes, n)) return;
        std::span<const std::uint8_t> linha;
        while (proximaLinha(linha)) {
            Comando c = classificarLinha(linha);
            if (c.tipo != Comando::nenhum) aoComando(c);
        }
        aparar();
    }

private:
    std::array<std::uint8_t, capacidade> bytes_{};
    std::size_t inicio_ = 0;     // first byte not yet consumed
    std::size_t procurado_ = 0;  // bytes before this hold no line feed
    std::size_t fim_ = 0;
};
