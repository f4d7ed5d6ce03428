// Colour helpers shared by the channel tests.
#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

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
