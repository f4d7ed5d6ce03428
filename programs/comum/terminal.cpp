/*
 * Formats printf-style text of any length and hands it to escrever: one pass measures, the next
 * fills a buffer with room for the terminating null, which is not written out.
 */
#include "programs/comum/terminal.h"

#include <cstdarg>
#include <cstdio>
#include <vector>


namespace comum {

void imprimir(Fluxo fluxo, const char* formato, ...) {
    std::va_list a, b;
    va_start(a, formato);
    // The measuring pass uses up `a`, so the second needs its own copy.
    va_copy(b, a);
    const int n = std::vsnprintf(nullptr, 0, formato, a);
    va_end(a);
    if (n > 0) {
        std::vector<char> texto(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(texto.data(), texto.size(), formato, b);
        escrever(fluxo, std::string_view(texto.data(), static_cast<std::size_t>(n)));
    }
    va_end(b);
}

}  // namespace comum
