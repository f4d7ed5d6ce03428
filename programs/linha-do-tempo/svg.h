// The timeline picture of a trace: one row per rectangle, coloured as it was shown over
// time (its alpha over a checkerboard, acrylic stretches hatched), one row per frame for its
// theme, and a mark where each command arrived.
#pragma once

#include <string>
#include <vector>

#include "programs/linha-do-tempo/rastro.h"

namespace linhadotempo {

struct Faixa {
    enum Tipo { Cor, Tema } tipo;
    int barra;
    std::string elemento;
    struct Troca {
        double t;
        std::uint32_t cor;  // Cor
        bool acrilico;      // Cor: through an acrylic brush
        std::string tema;   // Tema
    };
    std::vector<Troca> trocas;  // in time order; equal neighbours merged
};

// The rows of the picture, taskbar by taskbar, rectangles before frames.
std::vector<Faixa> faixasDoRastro(const std::vector<Evento>& eventos);

// The time grid has at most this many intervals, whatever the span.
inline constexpr int maiorNumeroDeMarcas = 40;

std::string desenharSvg(const std::vector<Evento>& eventos);

// Writes `conteudo` to a new file beside `caminho` and only then puts it in the place of
// `caminho`: a run that fails leaves the last good file as it was. False when it could not.
bool escreverPorInteiro(const std::string& caminho, const std::string& conteudo);

}  // namespace linhadotempo
