// The simulated taskbar as the terminal shows it: each rectangle a bar in 24-bit colour,
// the frames' theme as light or dark text on it, and a line of status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace barrasimulada {

struct RetanguloNaTela {
    std::string nome;        // "BackgroundFill", "BackgroundStroke"
    std::uint32_t cor = 0;   // 0xAARRGGBB, the colour the rectangle shows
    bool acrilico = false;   // through an acrylic brush: `cor` is its tint at its tint opacity
};

struct BarraNaTela {
    std::vector<RetanguloNaTela> retangulos;
    std::string temaDaBarra;    // "Default", "Light" or "Dark": the taskbar frame's requested theme
    std::string temaDaBandeja;  // the same for the system tray frame
};

struct EstadoDaTela {
    std::vector<BarraNaTela> barras;
    std::string cano;
    std::optional<std::uint32_t> ultimaCor;  // the last colour set on a brush
    double segundos = 0;                     // since the start
    int largura = 64;                        // columns of a bar
    int colunas = 0;                         // of the terminal: every line is cut to fit; 0: no cut
};

// The columns to draw in: the console's own width when there is one, else COLUMNS, else 80.
int colunasDoTerminal(int daConsola, const char* variavelColumns);
// The bar width that fits in `colunas` beside the rows' names (24 to 64).
int larguraParaColunas(int colunas);

// When the output is no terminal: one plain line per change, instead of the picture.
std::string linhaSimples(double ms, int barra, const std::string& elemento, const std::optional<std::uint32_t>& cor,
                         const std::string& tema, bool acrilico = false);

// What a rectangle of colour `argb` looks like over the desktop (a dark grey), opaque.
std::uint32_t sobreODesktop(std::uint32_t argb);
// What column `coluna` of a rectangle shows: a translucent colour over a checkerboard of two
// desktop greys (so that what is behind shows through); an acrylic one over the blurred
// desktop, which is even (the mean of the greys), its texture left to the drawing.
std::uint32_t naColuna(std::uint32_t argb, bool acrilico, int coluna, int linha);

// The whole picture: every line ends with a reset, an erase to the end of the line and
// a line feed, so that drawing it again over itself leaves nothing of the last one.
std::string desenharBarra(const EstadoDaTela& estado);
// The lines desenharBarra gives for this state.
int linhasDoDesenho(const EstadoDaTela& estado);
// Moves the cursor back to the first column, `linhas` lines up (to redraw in place).
std::string voltarLinhas(int linhas);

}  // namespace barrasimulada
