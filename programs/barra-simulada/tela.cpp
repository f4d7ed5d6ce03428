#include "programs/barra-simulada/tela.h"

#include <algorithm>
#include <cstdio>

namespace barrasimulada {

namespace {

constexpr std::uint32_t desktop = 0x101010;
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

}  // namespace

std::uint32_t sobreODesktop(std::uint32_t argb) {
    const unsigned a = argb >> 24;
    std::uint32_t r = 0;
    for (int desl : {16, 8, 0}) {
        const unsigned c = (argb >> desl) & 0xFF, d = (desktop >> desl) & 0xFF;
        r |= std::uint32_t((c * a + d * (255 - a) + 127) / 255) << desl;
    }
    return r;
}

std::string desenharBarra(const EstadoDaTela& estado) {
    std::string s;
    const std::size_t largura = static_cast<std::size_t>(std::max(estado.largura, 24));
    for (std::size_t i = 0; i < estado.barras.size(); ++i) {
        const BarraNaTela& b = estado.barras[i];
        for (std::size_t k = 0; k < b.retangulos.size(); ++k) {
            const RetanguloNaTela& r = b.retangulos[k];
            s += preencher(std::to_string(i) + " " + r.nome, 19);
            s += fundo(sobreODesktop(r.cor));
            // The first rectangle carries the themes, as the taskbar's content would; the
            // text of the others takes the taskbar frame's theme.
            const std::uint32_t corDaBarra = letraDoTema(b.temaDaBarra);
            std::string esquerda = " " + hex(r.cor, 8), direita;
            if (k == 0) {
                esquerda = " barra " + b.temaDaBarra + "  " + hex(r.cor, 8);
                direita = "bandeja " + b.temaDaBandeja + " ";
            }
            const std::size_t ocupado = esquerda.size() + direita.size();
            s += letra(corDaBarra) + esquerda + std::string(largura > ocupado ? largura - ocupado : 1, ' ');
            if (!direita.empty()) s += letra(letraDoTema(b.temaDaBandeja)) + direita;
            s += fimDeLinha;
        }
    }
    char t[32];
    std::snprintf(t, sizeof t, "%.1f s", estado.segundos);
    s += "cano " + estado.cano + "  última cor " + (estado.ultimaCor ? hex(*estado.ultimaCor, 8) : std::string("—")) +
         "  tema " + (estado.barras.empty() ? std::string("—") : estado.barras[0].temaDaBarra) + "  " + t;
    s += fimDeLinha;
    return s;
}

int linhasDoDesenho(const EstadoDaTela& estado) {
    int n = 1;
    for (const BarraNaTela& b : estado.barras) n += static_cast<int>(b.retangulos.size());
    return n;
}

std::string voltarLinhas(int linhas) {
    if (linhas <= 0) return {};
    return "\x1b[" + std::to_string(linhas) + "F";
}

}  // namespace barrasimulada
