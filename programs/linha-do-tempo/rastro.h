// The trace of the simulated taskbar: one JSON object per line, one line per change the
// host saw, stamped in milliseconds from the host's start. For example
//   {"t":812.4,"tipo":"cor","barra":0,"elemento":"BackgroundFill","cor":"FF0078D7"}
// Kinds: "inicio" (t = 0, "epoca": the wall clock of t = 0 in ms since 1970, "processo":
// the host's process id, which its log lines carry),
// "adicionado" (an element entered a tree; shapes carry "cor", frames "tema"),
// "preenchimento" (a shape's fill was set; "cor": what it shows now),
// "cor" (a brush's colour was set; "cor": what the shape shows now),
// (shapes showing an acrylic brush carry "pincel":"acrilico" with "cor": its tint at its
// tint opacity; a solid brush, or none, carries no "pincel"),
// "tema" (a frame's requested theme was set: "Default", "Light" or "Dark"),
// "reinicio" (the host restarted as a new process, "processo", on the same clock),
// "comando" (a command a client sent, "texto"; added by whoever drove the scene),
// "sistema" (the system switched to the theme "tema": "Light" or "Dark"),
// "fim" (the host's end, so that the picture spans the whole run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linhadotempo {

struct Evento {
    double t = 0;                      // ms from the start
    std::string tipo;
    int barra = -1;                    // -1: not about a taskbar
    std::string elemento;
    std::optional<std::uint32_t> cor;  // 0xAARRGGBB
    bool acrilico = false;             // the shape shows an acrylic brush ("pincel":"acrilico")
    std::string tema;
    std::string texto;
    std::optional<double> epoca;
    std::optional<std::uint32_t> processo;
};

// The longest run a trace may describe: a time beyond it is a corrupted one.
inline constexpr double maiorTempoMs = 30.0 * 24 * 3600 * 1000;

// One line of JSON, without its line feed. Absent fields are left out.
std::string escreverEvento(const Evento& e);
// Reads one line; nothing when it is not valid JSON, not an object with a numeric "t" and a
// string "tipo", when "t" is not from 0 to maiorTempoMs, or when a known field has the wrong
// type. Unknown fields are skipped. `motivo`, when given, gets why a line is refused.
std::optional<Evento> lerEvento(std::string_view linha, std::string* motivo = nullptr);

struct Rastro {
    std::vector<Evento> eventos;  // in the order of the file
    std::size_t invalidas = 0;    // lines that could not be read (blank lines are not counted)
    std::vector<std::size_t> linhasInvalidas;  // their numbers, counting from 1
    std::vector<std::string> motivos;          // and why each was refused
};
Rastro lerRastro(std::istream& entrada);

// "FF0078D7" <-> 0xFF0078D7.
std::string corEmTexto(std::uint32_t argb);
std::optional<std::uint32_t> corDeTexto(std::string_view texto);

}  // namespace linhadotempo
