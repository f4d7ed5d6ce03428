// linha-do-tempo rastro.jsonl imagem.svg: draws the timeline picture of a trace.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "programs/comum/terminal.h"
#include "programs/linha-do-tempo/rastro.h"
#include "programs/linha-do-tempo/svg.h"

// Exit codes: 2 for wrong usage, 1 when a file cannot be read or written, 0 otherwise. Refused
// lines are only reported, so a trace with some of them still gives a picture and 0.
int main(int argc, char** argv) {
    if (argc != 3) {
        comum::imprimir(comum::Fluxo::Erro, "uso: linha-do-tempo rastro.jsonl imagem.svg\n");
        return 2;
    }
    std::ifstream entrada(argv[1], std::ios::binary);
    if (!entrada) {
        comum::imprimir(comum::Fluxo::Erro, "linha-do-tempo: não consegui ler %s\n", argv[1]);
        return 1;
    }
    const linhadotempo::Rastro r = linhadotempo::lerRastro(entrada);
    // linhasInvalidas and motivos grow together in lerRastro, so one index serves both.
    for (std::size_t i = 0; i < r.linhasInvalidas.size(); ++i)
        comum::imprimir(comum::Fluxo::Erro, "linha-do-tempo: %s, linha %lu: %s; ignorada\n", argv[1],
                        static_cast<unsigned long>(r.linhasInvalidas[i]), r.motivos[i].c_str());
    // A failure here leaves no half-written picture under the requested name.
    if (!linhadotempo::escreverPorInteiro(argv[2], linhadotempo::desenharSvg(r.eventos))) {
        comum::imprimir(comum::Fluxo::Erro, "linha-do-tempo: não consegui escrever %s\n", argv[2]);
        return 1;
    }
    comum::imprimir(comum::Fluxo::Saida, "%s: %lu eventos\n", argv[2], static_cast<unsigned long>(r.eventos.size()));
    return 0;
}
