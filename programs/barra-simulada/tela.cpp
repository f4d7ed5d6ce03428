#include "programs/barra-simulada/tela.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace barrasimulada {

namespace {

constexpr std::uint32_t desktop = 0x101010;
constexpr std::uint32_t xadrezClaro = 0x383838;  // the other square behind a translucent look

std::uint32_t sobre(std::uint32_t argb, std::uint32_t atras) {
    const unsigned a = argb >> 24;
    std::uint32_t r = 0;
    for (int desl : {16, 8, 0}) {
        const unsigned c = (argb >> desl) & 0xFF, d = (atras >> desl) & 0xFF;
        r |= std::uint32_t((c * a + d * (255 - a) + 127) / 255) << desl;
    }
    return r;
}

// The grain of acrylic: a little lighter than what it lies on.
std::uint32_t grao(std::uint32_t rgb) {
    std::uint32_t r = 0;
    for (int desl : {16, 8, 0}) r |= std::min(0xFFu, ((rgb >> desl) & 0xFF) + 0x30) << desl;
    return r;
}
const char* const fimDeLinha = "\x1b[0m\x1b[K\n";

std::string fundo(std::uint32_t rgb) {
    char b[32];
    std::snprintf(b, sizeof b, "\x1b[48;2;%u;%u;%um", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return b;
}

std::string letra(std::uint32_t rgb) {
    char b[32];
    std::snprintf(b, sizeof b, "\x1b[38;2;%u;%u;%um", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return b;
}

// The foreground a theme gives: dark text on a light theme, light text on a dark one.
std::uint32_t letraDoTema(const std::string& tema) {
    if (tema == "Light") return 0x000000;
    if (tema == "Dark") return 0xFFFFFF;
    return 0x909090;
}

std::string hex(std::uint32_t v, int digitos) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digitos, static_cast<unsigned>(v));
    return b;
}

std::string preencher(std::string s, std::size_t n) {
    if (s.size() < n) s.append(n - s.size(), ' ');
    return s;
}

// Cuts a line of the picture after `colunas` - 1 visible characters (the last column left
// free, so the terminal never wraps it); escape sequences take no column.
std::string recortar(const std::string& linha, int colunas) {
    if (colunas <= 0) return linha;
    const int limite = colunas - 1;
    std::string r;
    int vistos = 0;
    for (std::size_t i = 0; i < linha.size();) {
        const unsigned char c = static_cast<unsigned char>(linha[i]);
        if (c == 0x1b) {
            std::size_t fim = i + 1;
            if (fim < linha.size() && linha[fim] == '[') {
                ++fim;
                while (fim < linha.size() && !(linha[fim] >= 0x40 && linha[fim] <= 0x7e)) ++fim;
            }
            r.append(linha, i, fim + 1 - i);
            i = fim + 1;
            continue;
        }
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;  // one UTF-8 character
        if (c == '\n' || vistos < limite) r.append(linha, i, n);
        if (c != '\n') ++vistos;
        i += n;
    }
    return r;
}

}  // namespace

// The picture before its lines are cut to the terminal.
std::string desenharSemCortar(const EstadoDaTela& estado);

int colunasDoTerminal(int daConsola, const char* variavelColumns) {
    if (daConsola > 0) return daConsola;
    if (variavelColumns) {
        char* fim = nullptr;
        const long v = std::strtol(variavelColumns, &fim, 10);
        if (fim != variavelColumns && *fim == '\0' && v > 0 && v < 10000) return static_cast<int>(v);
    }
    return 80;
}

int linhasDoTerminal(int daConsola, const char* variavelLines) {
    if (daConsola > 0) return daConsola;
    if (variavelLines) {
        char* fim = nullptr;
        const long v = std::strtol(variavelLines, &fim, 10);
        if (fim != variavelLines && *fim == '\0' && v > 0 && v < 10000) return static_cast<int>(v);
    }
    return 24;
}

int larguraParaColunas(int colunas) { return std::clamp(colunas - 19 - 2, 24, 64); }

std::string linhaSimples(double ms, int barra, const std::string& elemento, const std::optional<std::uint32_t>& cor,
                         const std::string& tema, bool acrilico) {
    char t[32];
    std::snprintf(t, sizeof t, "%9.1f ms", ms);
    std::string s = std::string(t) + "  barra " + std::to_string(barra) + "  " + elemento;
    if (cor) s += "  cor " + hex(*cor, 8);
    if (acrilico) s += "  acrilico";
    if (!tema.empty()) s += "  tema " + tema;
    return s + "\n";
}

std::uint32_t sobreODesktop(std::uint32_t argb) { return sobre(argb, desktop); }

std::uint32_t naColuna(std::uint32_t argb, bool acrilico, int coluna, int linha) {
    if (acrilico) return sobre(argb, sobre(0x80000000u | xadrezClaro, desktop));
    return sobre(argb, (coluna / 2 + linha) % 2 ? xadrezClaro : desktop);
}

std::string desenharBarra(const EstadoDaTela& estado) {
    std::string tudo = desenharSemCortar(estado), r;
    for (std::size_t i = 0; i < tudo.size();) {
        std::size_t fim = tudo.find('\n', i);
        fim = fim == std::string::npos ? tudo.size() : fim + 1;
        // The closing reset and erase always stay, however much of the line is cut.
        std::string linha = tudo.substr(i, fim - i);
        const std::size_t n = std::strlen(fimDeLinha);
        const bool fecha = linha.size() >= n && linha.compare(linha.size() - n, n, fimDeLinha) == 0;
        if (fecha) linha.resize(linha.size() - n);
        r += recortar(linha, estado.colunas);
        if (fecha) r += fimDeLinha;
        i = fim;
    }
    return r;
}

std::string desenharSemCortar(const EstadoDaTela& estado) {
    std::string s;
    const std::size_t largura = static_cast<std::size_t>(std::max(estado.largura, 24));
    for (std::size_t i = 0; i < estado.barras.size(); ++i) {
        const BarraNaTela& b = estado.barras[i];
        for (std::size_t k = 0; k < b.retangulos.size(); ++k) {
            const RetanguloNaTela& r = b.retangulos[k];
            s += preencher(std::to_string(i) + " " + r.nome, 19);
            // The first rectangle carries the themes, as the taskbar's content would; the
            // text of the others takes the taskbar frame's theme.
            const std::uint32_t corDaBarra = letraDoTema(b.temaDaBarra);
            std::string esquerda = " " + hex(r.cor, 8), direita;
            if (k == 0) {
                esquerda = " barra " + b.temaDaBarra + "  " + hex(r.cor, 8);
                direita = "bandeja " + b.temaDaBandeja + " ";
            }
            const std::size_t ocupado = esquerda.size() + direita.size();
            const std::string texto = esquerda + std::string(largura > ocupado ? largura - ocupado : 1, ' ') + direita;
            // Cell by cell: the background where it changes (a translucent look shows the
            // squares behind it), the text in its theme's colour, and acrylic's grain in the gaps.
            const int linha = static_cast<int>(i + k);
            std::optional<std::uint32_t> fundoAtual, letraAtual;
            for (std::size_t c = 0; c < texto.size(); ++c) {
                const std::uint32_t f = naColuna(r.cor, r.acrilico, static_cast<int>(c), linha);
                if (f != fundoAtual) s += fundo(*(fundoAtual = f));
                const bool vazio = texto[c] == ' ' && c >= esquerda.size() && c < texto.size() - direita.size();
                const std::uint32_t l = vazio && r.acrilico ? grao(f)
                                        : c >= texto.size() - direita.size() ? letraDoTema(b.temaDaBandeja)
                                                                              : corDaBarra;
                if (l != letraAtual) s += letra(*(letraAtual = l));
                s += vazio && r.acrilico ? "\u2591" : std::string(1, texto[c]);
            }
            s += fimDeLinha;
        }
    }
    char t[32];
    std::snprintf(t, sizeof t, "%.1f s", estado.segundos);
    // What the first taskbar shows: its fill's colour and its frame's theme.
    const bool vazia = estado.barras.empty() || estado.barras[0].retangulos.empty();
    // What is shown comes first, so that a narrow terminal keeps it.
    s += "mostra " + (vazia ? std::string("—") : hex(estado.barras[0].retangulos[0].cor, 8)) + "  tema " +
         (estado.barras.empty() ? std::string("—") : estado.barras[0].temaDaBarra) + "  processo " +
         std::to_string(estado.processo) + "  " + t + "  cano " + estado.cano;
    s += fimDeLinha;
    return s;
}

int linhasDoDesenho(const EstadoDaTela& estado) {
    int n = 1;
    for (const BarraNaTela& b : estado.barras) n += static_cast<int>(b.retangulos.size());
    return n;
}

namespace {

const char* const guardarCursor = "\x1b" "7";
const char* const devolverCursor = "\x1b" "8";

std::string irPara(int linha) { return "\x1b[" + std::to_string(linha) + ";1H"; }

}  // namespace

bool cabeNoTerminal(int linhasDoTerminal, int altura) { return linhasDoTerminal >= altura + 3; }

std::string reservarRegiao(int linhasDoTerminal, int altura) {
    // As many line feeds as the picture has rows, then back up: the cursor is now at least
    // that far from the bottom, so the rows the picture takes hold nothing of what was there.
    std::string s(static_cast<std::size_t>(altura), '\n');
    s += "\x1b[" + std::to_string(altura) + "A";
    // Setting the region moves the cursor home: it is kept around it.
    s += std::string(guardarCursor) + "\x1b[1;" + std::to_string(linhasDoTerminal - altura) + "r" + devolverCursor;
    return s;
}

std::string desenharNaRegiao(const EstadoDaTela& estado, int linhasDoTerminal) {
    const std::string tudo = desenharBarra(estado);
    int linha = linhasDoTerminal - linhasDoDesenho(estado) + 1;
    std::string s = guardarCursor;
    for (std::size_t i = 0; i < tudo.size(); ++linha) {
        std::size_t fim = tudo.find('\n', i);
        if (fim == std::string::npos) fim = tudo.size();
        // Without its line feed: at the last row it would scroll.
        s += irPara(linha) + tudo.substr(i, fim - i);
        i = fim + 1;
    }
    return s + devolverCursor;
}

std::string soltarRegiao(int linhasDoTerminal) {
    return std::string(guardarCursor) + "\x1b[r" + devolverCursor + irPara(linhasDoTerminal) + "\n";
}

}  // namespace barrasimulada
