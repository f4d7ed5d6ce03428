// The programs' one way with options, over CLI11: the same --help layout, --name=value and
// --name value, and errors that start with the option ("--espera: ..."). Portable.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace comum {

// Labels of the help in the programs' language, and -h/--help.
void estiloDeOpcoes(CLI::App& app);

struct Interpretadas {
    enum Estado { Ok, Ajuda, Erro } estado = Erro;
    std::string erro;                  // Erro: what is wrong, the option first
    std::vector<std::string> resto;    // what no option took (positionals, unknown options), in order
};

// `args`: the arguments after the program name (UTF-8). "/?" asks for help as -h does. An
// option given twice takes its last value (set by estiloDeOpcoes for the options added after).
Interpretadas interpretar(CLI::App& app, const std::vector<std::string>& args);

// A check with the programs' own wording: `motivo` answers "" when the value is good.
template <class F>
CLI::Validator validar(F motivo) {
    return CLI::Validator([motivo](std::string& v) { return motivo(v); }, "");
}

}  // namespace comum
