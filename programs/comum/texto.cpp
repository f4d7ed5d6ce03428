/*
 * Recognises and reads hexadecimal digits without locale or exceptions; a wrong length or
 * character gives no value instead of a partial one.
 */
#include "programs/comum/texto.h"

namespace comum {

bool digitoHexadecimal(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<std::uint32_t> hexadecimal(std::string_view texto, std::size_t digitos) {
    // Eight digits fill the 32 bits; a ninth would push the first one out.
    if (digitos > 8 || texto.size() != digitos) return std::nullopt;
    std::uint32_t v = 0;
    for (char h : texto) {
        v <<= 4;
        if (h >= '0' && h <= '9') v |= std::uint32_t(h - '0');
        else if (h >= 'a' && h <= 'f') v |= std::uint32_t(h - 'a' + 10);
        else if (h >= 'A' && h <= 'F') v |= std::uint32_t(h - 'A' + 10);
        else return std::nullopt;
    }
    return v;
}

}  // namespace comum
