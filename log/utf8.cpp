/*
 * Encodes wide text as UTF-8 in one pass: paraUtf8 settles each code point, joining surrogates and
 * replacing invalid values, and acrescentar turns it into one to four bytes.
 */
#include "log/utf8.h"

#include <cstdint>

namespace registro {

namespace {
// Expects a value already checked by paraUtf8, at most 0x10FFFF. For example 0xE1 gives 0xC0 | 3
// and 0x80 | 0x21, the bytes C3 A1.
void acrescentar(std::string& r, std::uint32_t c) {
    if (c < 0x80) {
        r += static_cast<char>(c);
    } else if (c < 0x800) {
        r += static_cast<char>(0xC0 | (c >> 6));
        r += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        r += static_cast<char>(0xE0 | (c >> 12));
        r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        r += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        r += static_cast<char>(0xF0 | (c >> 18));
        r += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        r += static_cast<char>(0x80 | (c & 0x3F));
    }
}
}  // namespace

std::string paraUtf8(std::wstring_view texto) {
    std::string r;
    r.reserve(texto.size() + texto.size() / 2);
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // Through uint32 so that a signed 32-bit wchar_t cannot go negative.
        std::uint32_t c = static_cast<std::uint32_t>(texto[i]);
        if (sizeof(wchar_t) == 2) c &= 0xFFFF;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < texto.size()) {
            std::uint32_t baixo = static_cast<std::uint32_t>(texto[i + 1]);
            if (sizeof(wchar_t) == 2) baixo &= 0xFFFF;
            if (baixo >= 0xDC00 && baixo <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                acrescentar(r, 0x10000 + ((c - 0xD800) << 10) + (baixo - 0xDC00));
                ++i;
                continue;
            }
        }
        // Surrogates reaching this point found no partner; a low half after an unpaired high one
        // is still examined by itself.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        acrescentar(r, c);
    }
    return r;
}

}  // namespace registro
