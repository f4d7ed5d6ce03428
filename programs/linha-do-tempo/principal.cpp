// linha-do-tempo rastro.jsonl imagem.svg: draws the timeline picture of a trace.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "programs/linha-do-tempo/rastro.h"
#include "programs/linha-do-tempo/svg.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: linha-do-tempo rastro.jsonl imagem.svg\n");
        return 2;
    }
    std::ifstream entrada(argv[1], std::ios::binary);
    if (!entrada) {
        std::fprintf(stderr, "linha-do-tempo: não consegui ler %s\n", argv[1]);
        return 1;
    }
    const linhadotempo::Rastro r = linhadotempo::lerRastro(entrada);
    for (std::size_t n : r.linhasInvalidas)
        std::fprintf(stderr, "linha-do-tempo: %s, linha %zu: não é um evento em JSON; ignorada\n", argv[1], n);
    std::ofstream saida(argv[2], std::ios::binary | std::ios::trunc);
    saida << linhadotempo::desenharSvg(r.eventos);
    saida.close();
    if (!saida) {
        std::fprintf(stderr, "linha-do-tempo: não consegui escrever %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %zu eventos\n", argv[2], r.eventos.size());
    return 0;
}
