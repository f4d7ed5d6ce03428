/*
 * Draws a trace as one SVG text. faixasDoRastro first turns the events into rows, one for each
 * bar, kind and element, holding only the moments when the look changed. desenharSvg then fixes
 * the time span and the heights, and appends the grid, rows, process strip, marks and legend to a
 * single string. Later elements are painted over earlier ones, so the order of the appends
 * matters. escreverPorInteiro puts the result on disk through a temporary neighbour.
 */
#include "programs/linha-do-tempo/svg.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <cstdio>
#include <fstream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

namespace linhadotempo {

namespace {

// One decimal, the same tenth that the position function in desenharSvg rounds to.
std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}

// Seconds for a label, as short as exact: 0.25, 0.5, 1, 10.
std::string segundos(double ms) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", ms / 1000.0);
    std::string r = b;
    while (r.back() == '0') r.pop_back();
    // The point stops the loop above, so 10000 ms goes from "10.000" to "10." and then "10",
    // keeping the zero of the ten.
    if (r.back() == '.') r.pop_back();
    return r;
}

// For text taken from the trace: a "<" or "&" in a command or element name would otherwise break
// the XML.
std::string escapar(std::string_view s) {
    std::string r;
    for (char c : s) {
        switch (c) {
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '&': r += "&amp;"; break;
            case '"': r += "&quot;"; break;
            default: r += c;
        }
    }
    return r;
}

// Drops the alpha, which the caller writes apart as fill-opacity: 0xFF0078D7 gives "#0078D7".
std::string rgb(std::uint32_t argb) {
    char b[16];
    std::snprintf(b, sizeof b, "#%06X", static_cast<unsigned>(argb & 0xFFFFFF));
    return b;
}

// The background of a theme's segment and the colour of the text on it.
struct CorDoTema {
    const char* fundo;
    const char* letra;
};
CorDoTema corDoTema(const std::string& tema) {
    if (tema == "Light") return {"#F3F3F3", "#000000"};
    if (tema == "Dark") return {"#202020", "#FFFFFF"};
    // Grey for "Default" and for names not known here.
    return {"#A0A0A0", "#000000"};
}

}  // namespace

std::vector<Faixa> faixasDoRastro(const std::vector<Evento>& eventos) {
    // Sorts pointers, so the events are not copied. The stable sort keeps the file's order for
    // equal times, and the last of them then decides what is shown.
    std::vector<const Evento*> ordem;
    for (const Evento& e : eventos) ordem.push_back(&e);
    std::stable_sort(ordem.begin(), ordem.end(), [](const Evento* a, const Evento* b) { return a->t < b->t; });

    // (barra, tipo, first appearance) orders the rows.
    std::map<std::tuple<int, int, std::string>, std::size_t> indice;
    // Bar, kind and position in `faixas`. That position grows with first appearance, which makes
    // it the tie-breaker between elements.
    std::vector<std::tuple<int, int, std::size_t>> chaves;
    std::vector<Faixa> faixas;
    // Finds the event's row or makes it. The reference lasts only until the next new row, which
    // may move the vector's contents.
    auto faixa = [&](Faixa::Tipo tipo, const Evento& e) -> Faixa& {
        const auto k = std::make_tuple(e.barra, int(tipo), e.elemento);
        auto it = indice.find(k);
        if (it == indice.end()) {
            it = indice.emplace(k, faixas.size()).first;
            chaves.emplace_back(e.barra, int(tipo), faixas.size());
            faixas.push_back(Faixa{tipo, e.barra, e.elemento, {}});
        }
        return faixas[it->second];
    };
    for (const Evento* e : ordem) {
        // Events about no bar, such as commands, make no row.
        if (e->barra < 0) continue;
        const bool deCor = e->tipo == "cor" || e->tipo == "preenchimento" || e->tipo == "adicionado";
        // An "adicionado" event may carry a colour or a theme, and it feeds whichever row it has
        // data for.
        if (deCor && e->cor) {
            Faixa& f = faixa(Faixa::Cor, *e);
            // A repeated look adds nothing: red at 100, red at 200 and blue at 300 give two
            // segments, starting at 100 and 300. A change of brush counts even when the colour
            // stays.
            if (f.trocas.empty() || f.trocas.back().cor != *e->cor || f.trocas.back().acrilico != e->acrilico)
                f.trocas.push_back({e->t, *e->cor, e->acrilico, {}});
        }
        if ((e->tipo == "tema" || e->tipo == "adicionado") && !e->tema.empty()) {
            Faixa& f = faixa(Faixa::Tema, *e);
            if (f.trocas.empty() || f.trocas.back().tema != e->tema) f.trocas.push_back({e->t, 0, false, e->tema});
        }
    }
    std::stable_sort(chaves.begin(), chaves.end());
    std::vector<Faixa> r;
    // Each index occurs once in `chaves`, so moving the rows out is sound.
    for (const auto& [barra, tipo, i] : chaves) r.push_back(std::move(faixas[i]));
    return r;
}

std::string desenharSvg(const std::vector<Evento>& eventos) {
    const std::vector<Faixa> faixas = faixasDoRastro(eventos);
    // The span is at least a second, even for an empty trace, so dividing by it is sound. It is
    // then rounded up to half a second: 1210 ms becomes 1500.
    double fim = 1000;
    for (const Evento& e : eventos) fim = std::max(fim, e.t);
    fim = std::ceil(fim / 500.0) * 500.0;

    // The time axis runs from 230 to 1230 px; the space to its left holds the row labels.
    const double esquerda = 230, largura = 1000, alturaDaFaixa = 26, espaco = 6;
    std::vector<const Evento*> comandos;
    for (const Evento& e : eventos)
        if (e.tipo == "comando") comandos.push_back(&e);
    std::vector<const Evento*> sistema;
    for (const Evento& e : eventos)
        if (e.tipo == "sistema") sistema.push_back(&e);
    // The host's processes: a restart goes on in a new one, on the same clock.
    std::vector<std::pair<double, std::uint32_t>> processos;
    for (const Evento& e : eventos)
        if ((e.tipo == "inicio" || e.tipo == "reinicio") && e.processo) processos.emplace_back(e.t, *e.processo);
    std::stable_sort(processos.begin(), processos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // What the picture uses, so that the legend names only that.
    bool transparente = false, translucida = false, acrilica = false;
    std::vector<std::string> temas;
    for (const Faixa& f : faixas)
        for (const auto& tr : f.trocas) {
            if (f.tipo == Faixa::Tema) {
                if (std::find(temas.begin(), temas.end(), tr.tema) == temas.end()) temas.push_back(tr.tema);
                continue;
            }
            // Alpha 0 goes with "transparente" and 1 to 254 with the translucent sample. Acrylic
            // has its own sample, so it is kept out of the latter.
            const unsigned a = tr.cor >> 24;
            acrilica = acrilica || tr.acrilico;
            transparente = transparente || a == 0;
            translucida = translucida || (!tr.acrilico && a > 0 && a < 255);
        }
    // Room for the command labels, 14 px for each of up to four levels: two commands give 68, four
    // or more give 96.
    const double topo = 40 + 14.0 * std::min<std::size_t>(comandos.size(), 4);
    // Each row takes 32 px with its gap, and the process strip counts as one more: three rows and
    // a strip take 128 px.
    const double baseDasFaixas =
        topo + (faixas.size() + (processos.empty() ? 0 : 1)) * (alturaDaFaixa + espaco);
    const double topoDaLegenda = baseDasFaixas + 50;
    const double alturaTotal = topoDaLegenda + 46;  // two rows of legend at most
    // Positions rounded to the tenth the file writes, so that a segment ends exactly where
    // the next begins (no background showing through between them).
    auto x = [&](double t) { return std::round((esquerda + largura * std::clamp(t, 0.0, fim) / fim) * 10) / 10; };

    std::string s;
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(esquerda + largura + 20) + "\" height=\"" +
         num(alturaTotal) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    // These ids are referred to by url(#...) in the rows and the legend. The checkerboard stands
    // for what lies behind; the hatching is mostly clear, so that the tint below it still shows.
    s += "<defs><pattern id=\"xadrez\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">"
         "<rect width=\"8\" height=\"8\" fill=\"#FFFFFF\"/><rect width=\"4\" height=\"4\" fill=\"#CCCCCC\"/>"
         "<rect x=\"4\" y=\"4\" width=\"4\" height=\"4\" fill=\"#CCCCCC\"/></pattern>"
         "<pattern id=\"acrilico\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
         "patternTransform=\"rotate(45)\"><rect width=\"2\" height=\"6\" fill=\"#FFFFFF\" fill-opacity=\"0.45\"/>"
         "</pattern></defs>\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n";
    s += "<text x=\"10\" y=\"20\" font-size=\"14\">Linha do tempo da barra de tarefas (" + segundos(fim) +
         " s)</text>\n";

    // Time grid: a step of the list (the first that fits the span), so that at most
    // maiorNumeroDeMarcas ticks are drawn whatever the span.
    double passo = fim / maiorNumeroDeMarcas;
    // Steps under a second serve only spans up to 4 s, and those under five seconds only spans up
    // to 20 s: a 30 s span skips 250 and 1000 and tries 5000 first. If no step fits, `passo` keeps
    // the even division set above.
    for (double p : {250.0, 1000.0, 5000.0, 10e3, 30e3, 60e3, 300e3, 600e3, 1800e3, 3600e3, 6 * 3600e3, 24 * 3600e3})
        if ((p >= 1000 || fim <= 4000) && (p >= 5000 || fim <= 20000) && fim / p <= maiorNumeroDeMarcas) {
            passo = p;
            break;
        }
    // The half millisecond lets the last tick through when the multiplication lands just past the
    // end.
    for (int i = 0; i <= maiorNumeroDeMarcas && i * passo <= fim + 0.5; ++i) {
        const double t = i * passo;
        s += "<line x1=\"" + num(x(t)) + "\" y1=\"" + num(topo - 4) + "\" x2=\"" + num(x(t)) + "\" y2=\"" +
             num(baseDasFaixas) + "\" stroke=\"#E0E0E0\"/>\n";
        s += "<text x=\"" + num(x(t)) + "\" y=\"" + num(baseDasFaixas + 16) + "\" text-anchor=\"middle\">" +
             segundos(t) + " s</text>\n";
    }

    double y = topo;
    for (const Faixa& f : faixas) {
        // The prefix tells a theme row from the colour row of an element of the same name.
        const std::string rotulo = "barra " + std::to_string(f.barra) + " · " +
                                   (f.tipo == Faixa::Tema ? "tema " : "") + f.elemento;
        s += "<text x=\"10\" y=\"" + num(y + alturaDaFaixa / 2 + 4) + "\">" + escapar(rotulo) + "</text>\n";
        // The checkerboard goes under the whole row: it shows before the first change and through
        // translucent colours.
        s += "<rect x=\"" + num(esquerda) + "\" y=\"" + num(y) + "\" width=\"" + num(largura) + "\" height=\"" +
             num(alturaDaFaixa) + "\" fill=\"url(#xadrez)\"/>\n";
        for (std::size_t i = 0; i < f.trocas.size(); ++i) {
            const auto& tr = f.trocas[i];
            // A look lasts until the next change in its row, and the last one until the end of the
            // picture.
            const double t1 = i + 1 < f.trocas.size() ? f.trocas[i + 1].t : fim;
            const double x0 = x(tr.t), w = std::max(0.0, x(t1) - x0);  // from rounded ends
            s += "<rect x=\"" + num(x0) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" +
                 num(alturaDaFaixa) + "\"";
            if (f.tipo == Faixa::Cor) {
                const unsigned a = tr.cor >> 24;
                s += " fill=\"" + rgb(tr.cor) + "\"";
                if (a != 255) s += " fill-opacity=\"" + num(a / 255.0) + "\"";
                const std::string titulo = num(tr.t) + " ms: " + (tr.acrilico ? "acrílico " : "") + corEmTexto(tr.cor);
                // The title is the tooltip a viewer shows. The hatching drawn over the segment
                // repeats it, since it would otherwise cover the one below.
                s += "><title>" + titulo + "</title></rect>\n";
                // Acrylic: the blur of what is behind, tinted; hatched over its tint.
                if (tr.acrilico)
                    s += "<rect x=\"" + num(x0) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" +
                         num(alturaDaFaixa) + "\" fill=\"url(#acrilico)\"><title>" + titulo + "</title></rect>\n";
            } else {
                const CorDoTema c = corDoTema(tr.tema);
                s += " fill=\"" + std::string(c.fundo) + "\"><title>" + num(tr.t) + " ms: " + escapar(tr.tema) +
                     "</title></rect>\n";
                // A narrower segment goes without its name, which would spill into the next; the
                // tooltip still tells it.
                if (w > 44)
                    s += "<text x=\"" + num(x0 + 4) + "\" y=\"" + num(y + alturaDaFaixa / 2 + 4) + "\" fill=\"" +
                         c.letra + "\">" + escapar(tr.tema) + "</text>\n";
            }
        }
        y += alturaDaFaixa + espaco;
    }
    // Which process each part of the run came from.
    if (!processos.empty()) {
        s += "<text x=\"10\" y=\"" + num(y + alturaDaFaixa / 2 + 4) + "\">processo do anfitrião</text>\n";
        for (std::size_t i = 0; i < processos.size(); ++i) {
            const double x0 = x(processos[i].first);
            // A process lasts until the next one starts, and the last until the end.
            const double x1 = i + 1 < processos.size() ? x(processos[i + 1].first) : x(fim);
            const std::string texto = "processo " + std::to_string(processos[i].second) + (i ? " (reinício)" : "");
            s += "<rect x=\"" + num(x0) + "\" y=\"" + num(y) + "\" width=\"" + num(std::max(0.0, x1 - x0)) +
                 "\" height=\"" + num(alturaDaFaixa) + "\" fill=\"" + (i % 2 ? "#D4D4D4" : "#E8E8E8") +
                 "\" stroke=\"#FFFFFF\"><title>" + num(processos[i].first) + " ms: " + texto + "</title></rect>\n";
            // Written only where it fits at about 7 px a byte: "processo 1234" has 13 and needs
            // more than 91 px.
            if (x1 - x0 > 7.0 * double(texto.size()))
                s += "<text x=\"" + num(x0 + 4) + "\" y=\"" + num(y + alturaDaFaixa / 2 + 4) + "\">" + escapar(texto) +
                     "</text>\n";
        }
    }

    // A mark's label begins just after its line, or ends just before it where it would run
    // past the picture's right edge (about 7 px a character).
    auto rotuloEm = [&](double xLinha, std::size_t caracteres) {
        // The picture ends at 1250 px. A label of 20 characters takes 140, so it turns to the left
        // once its line is past 1107.
        if (xLinha + 3 + 7.0 * double(caracteres) > esquerda + largura + 20)
            return "x=\"" + num(xLinha - 3) + "\" text-anchor=\"end\"";
        return "x=\"" + num(xLinha + 3) + "\"";
    };

    // Commands: a dashed line over every row, labels staggered so that close ones stay legible.
    for (std::size_t i = 0; i < comandos.size(); ++i) {
        const Evento& c = *comandos[i];
        // Baselines at 36, 50, 64 and 78, then 36 again for the fifth; `topo` reserved this
        // height, so the two must change together.
        const double yRotulo = 36 + 14.0 * double(i % 4);
        s += "<line x1=\"" + num(x(c.t)) + "\" y1=\"" + num(yRotulo + 2) + "\" x2=\"" + num(x(c.t)) + "\" y2=\"" +
             num(baseDasFaixas) + "\" stroke=\"#D00000\" stroke-dasharray=\"4 3\"/>\n";
        s += "<text " + rotuloEm(x(c.t), c.texto.size()) + " y=\"" + num(yRotulo) + "\" fill=\"#D00000\">" +
             escapar(c.texto) + "</text>\n";
    }
    // The system switching theme: a dotted line over every row.
    for (const Evento* e : sistema) {
        s += "<line x1=\"" + num(x(e->t)) + "\" y1=\"" + num(topo - 4) + "\" x2=\"" + num(x(e->t)) + "\" y2=\"" +
             num(baseDasFaixas) + "\" stroke=\"#0050C0\" stroke-dasharray=\"1 2\" stroke-width=\"2\"/>\n";
        // The 9 is the length of "sistema: ", which comes before the theme's name.
        s += "<text " + rotuloEm(x(e->t), 9 + e->tema.size()) + " y=\"" + num(topo - 8) + "\" fill=\"#0050C0\">sistema: " +
             escapar(e->tema) + "</text>\n";
    }

    // Legend.
    double yl = topoDaLegenda;
    // The pen of the legend: each sample is drawn at `xl` and moves it right by its own width.
    double xl = 10;
    // `fundo` (optional) lies under the sample, as the checkerboard lies under a translucent colour.
    auto amostra = [&](const std::string& preenchimento, const std::string& texto, const std::string& letra = "",
                       const std::string& fundo = "") {
        auto retangulo = [&](const std::string& fill) {
            s += "<rect x=\"" + num(xl) + "\" y=\"" + num(yl) + "\" width=\"44\" height=\"14\" " + fill + "/>\n";
        };
        if (!fundo.empty()) retangulo(fundo);
        retangulo("fill=\"" + preenchimento + "\" stroke=\"#808080\"");
        // With `letra` given, the text must start with "tema ": the five characters are cut to
        // leave the name inside the sample, and substr would throw on a shorter text.
        if (!letra.empty())
            s += "<text x=\"" + num(xl + 3) + "\" y=\"" + num(yl + 11) + "\" font-size=\"10\" fill=\"" + letra + "\">" +
                 escapar(texto.substr(5)) + "</text>\n";
        s += "<text x=\"" + num(xl + 50) + "\" y=\"" + num(yl + 11) + "\">" + escapar(texto) + "</text>\n";
        // Estimated width again: "cor mostrada" has 12 characters, so the next sample starts 142
        // px further on.
        xl += 58 + 7.0 * double(texto.size());
    };
    s += "<text x=\"" + num(xl) + "\" y=\"" + num(yl - 6) + "\" fill=\"#606060\">Legenda: uma linha por retângulo "
         "(a cor que mostra) e por frame (o seu tema)</text>\n";
    // Only what the picture shows, in a first row of colours and themes and marks, and a second
    // of the translucent looks.
    if (!faixas.empty()) amostra("#0078D7", "cor mostrada");
    if (transparente) amostra("url(#xadrez)", "transparente");
    // A fixed order, whatever the order of appearance in the trace. Other theme names get no
    // sample.
    for (const char* tema : {"Light", "Dark", "Default"}) {
        if (std::find(temas.begin(), temas.end(), tema) == temas.end()) continue;
        const CorDoTema c = corDoTema(tema);
        amostra(c.fundo, std::string("tema ") + tema, c.letra);
    }
    if (!comandos.empty()) {
        s += "<line x1=\"" + num(xl + 14) + "\" y1=\"" + num(yl) + "\" x2=\"" + num(xl + 14) + "\" y2=\"" +
             num(yl + 14) + "\" stroke=\"#D00000\" stroke-dasharray=\"4 3\"/>\n";
        s += "<text x=\"" + num(xl + 22) + "\" y=\"" + num(yl + 11) + "\" fill=\"#D00000\">comando de um cliente</text>\n";
        // A fixed width for the mark and its text, so that the system's mark can follow.
        xl += 180;
    }
    if (!sistema.empty()) {
        s += "<line x1=\"" + num(xl + 14) + "\" y1=\"" + num(yl) + "\" x2=\"" + num(xl + 14) + "\" y2=\"" +
             num(yl + 14) + "\" stroke=\"#0050C0\" stroke-dasharray=\"1 2\" stroke-width=\"2\"/>\n";
        s += "<text x=\"" + num(xl + 22) + "\" y=\"" + num(yl + 11) + "\" fill=\"#0050C0\">o sistema muda de tema</text>\n";
    }
    // Second row. Alpha: the checkerboard shows through the colour; acrylic: hatching over its tint.
    xl = 10;
    yl += 20;
    // The first argument lands inside fill="...", so its inner quotes close that attribute and
    // open fill-opacity, whose closing quote comes from `amostra`.
    if (translucida)
        amostra("#0078D7\" fill-opacity=\"0.5", "meio transparente (alfa 80)", "", "fill=\"url(#xadrez)\"");
    // Here the tint goes underneath and the hatching on top, as in the rows; 0.8 is CC over FF.
    if (acrilica)
        amostra("url(#acrilico)", "acrílico: o que está atrás desfocado, tingido (aqui 0078D7, opacidade CC)", "",
                "fill=\"#0078D7\" fill-opacity=\"0.8\"");
    s += "</svg>\n";
    return s;
}

// Writes beside the target and then renames, so a failed write leaves an earlier picture as it
// was. The neighbour is in the same folder, which lets the rename stay on one volume.
bool escreverPorInteiro(const std::string& caminho, const std::string& conteudo) {
    const std::string novo = caminho + ".novo";
    {
        std::ofstream f(novo, std::ios::binary | std::ios::trunc);
        f << conteudo;
        // Closed before the test because buffered bytes may fail only when flushed; a failed
        // opening shows in the same test. Windows also needs the file closed before it can be
        // moved.
        f.close();
        if (!f) {
            std::remove(novo.c_str());
            return false;
        }
    }
#ifdef _WIN32
    // Narrow names are the ANSI code page's here, as std::ofstream takes them.
    const bool feito = MoveFileExA(novo.c_str(), caminho.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    // On POSIX, rename replaces an existing target in one step.
    const bool feito = std::rename(novo.c_str(), caminho.c_str()) == 0;
#endif
    // A refused rename leaves no ".novo" file behind.
    if (!feito) std::remove(novo.c_str());
    return feito;
}

}  // namespace linhadotempo
