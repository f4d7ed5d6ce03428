// A look that a client asks for: a kind of brush and an ARGB colour. For an acrylic look the
// colour is the tint (R, G, B) at its tint opacity (A / 255).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/xaml.h"

struct Aparencia {
    enum Tipo : std::uint8_t { solida, acrilica };

    Tipo tipo = solida;
    xaml::Color cor{};

    Aparencia() = default;
    Aparencia(Tipo t, xaml::Color c) noexcept : tipo(t), cor(c) {}
    // A colour alone is a solid look.
    Aparencia(xaml::Color c) noexcept : cor(c) {}  // NOLINT(google-explicit-constructor)

    friend bool operator==(const Aparencia& a, const Aparencia& b) noexcept { return a.tipo == b.tipo && a.cor == b.cor; }
    friend bool operator!=(const Aparencia& a, const Aparencia& b) noexcept { return !(a == b); }
};

using AparenciaOpcional = std::optional<Aparencia>;
