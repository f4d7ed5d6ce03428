// Where the programs write their text (UTF-8 inside the programs): a console gets it as
// wide characters, so accents come out right whatever its code page; a pipe or a file gets
// the UTF-8 bytes as they are.
#pragma once

#include <string_view>

namespace comum {

enum class Fluxo { Saida, Erro };

void escrever(Fluxo fluxo, std::string_view texto);

// printf's format, then escrever.
void imprimir(Fluxo fluxo, const char* formato, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Whether the stream is a console (a Windows console, or a terminal elsewhere).
bool ehConsola(Fluxo fluxo);

// The columns of the console window behind standard output; 0 when it is none.
int colunasDaConsola();
// Its rows; 0 when it is none.
int linhasDaConsola();

}  // namespace comum
