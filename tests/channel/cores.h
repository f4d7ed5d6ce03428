// Colour helpers shared by the channel tests.
#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "channel/aparencia.h"
#include "platform/xaml.h"

#include "tests/apoio/apoio.h"  // prints xaml::Color

inline xaml::Color rgb(unsigned v) {
    return {255, static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v)};
}

inline std::string textoDaCor(const std::optional<xaml::Color>& c) {
    if (!c) return "ausente";
    char s[16];
    std::snprintf(s, sizeof s, "%02X%02X%02X%02X", c->A, c->R, c->G, c->B);
    return s;
}

// A solid look as its colour; an acrylic one as "acrilico AARRGGBB".
inline std::string textoDaCor(const xaml::Color& c) { return textoDaCor(std::optional<xaml::Color>(c)); }
inline std::string textoDaCor(const AparenciaOpcional& a) {
    if (!a) return "ausente";
    std::string cor = textoDaCor(std::optional<xaml::Color>(a->cor));
    return a->tipo == Aparencia::acrilica ? "acrilico " + cor : cor;
}
