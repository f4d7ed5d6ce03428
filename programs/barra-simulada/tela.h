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
    unsigned long processo = 0;  // the host's process id (a restart goes on in a new one)
    double segundos = 0;         // since the start
    int largura = 64;            // columns of a bar
    int colunas = 0;             // of the terminal: every line is cut to fit; 0: no cut
};

// The columns to draw in: the console's own width when there is one, else COLUMNS, else 80.
int colunasDoTerminal(int daConsola, const char* variavelColumns);
// The rows of the terminal: the console's own when there is one, else LINES, else 24.
int linhasDoTerminal(int daConsola, const char* variavelLines);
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

// The picture's own place: the last rows of a terminal of `linhasDoTerminal` rows. Above it the
// terminal scrolls as a region of its own, so whatever any program prints there (a message,
// a line of another program) never moves the picture nor is drawn over. The picture is drawn
// at fixed rows with the cursor saved and given back, so it never moves the cursor either.
// Whether a picture of `altura` rows leaves room for messages.
bool cabeNoTerminal(int linhasDoTerminal, int altura);
// Makes room below the cursor and limits the scrolling to the rows above the picture.
std::string reservarRegiao(int linhasDoTerminal, int altura);
// The picture at its rows.
std::string desenharNaRegiao(const EstadoDaTela& estado, int linhasDoTerminal);
// Gives the whole terminal back to scrolling, the cursor below the picture.
std::string soltarRegiao(int linhasDoTerminal);

}  // namespace barrasimulada
