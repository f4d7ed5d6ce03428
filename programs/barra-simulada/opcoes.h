// The command line of barra-simulada.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace barrasimulada {

struct Opcoes {
    int barras = 2;
    enum class Preenchimento { Solido, Acrilico, Gradiente, Nenhum } preenchimento = Preenchimento::Solido;
    std::uint32_t cor = 0x202020;  // RGB of the solid or acrylic fill
    double opacidade = 1.0;        // of the solid brush, or the acrylic tint
    std::optional<double> duracao; // seconds; none: until Ctrl-C
    std::string rastro;            // trace file; empty: none
    std::string svg;               // timeline picture written at exit; empty: none
    std::string dll;               // empty: ulo-barra.dll beside the program
    bool semTela = false;
    bool semComponente = false;    // attach nothing itself: only a controller does
    // What to tell the running one: restart, stop, the system switched to its light or dark theme.
    enum class Controle { Nenhum, Reiniciar, Parar, SistemaClaro, SistemaEscuro } controle = Controle::Nenhum;
    std::uint32_t sucede = 0;      // the process this one restarts (it waits for its end)
    std::optional<double> epoca;   // wall clock of t = 0 (ms since 1970), kept across a restart
    bool ajuda = false;
};

struct InterpretacaoDasOpcoes {
    std::optional<Opcoes> opcoes;
    std::string erro;
};

// args: the arguments after the program name.
InterpretacaoDasOpcoes interpretarOpcoes(const std::vector<std::string>& args);

// The --help text.
std::string ajudaDaBarra();

// The arguments of a restart's new process: these, without the --sucede and --epoca of an
// earlier restart, then --sucede `processo` --epoca `epoca`. A chain of restarts keeps one
// length.
std::vector<std::string> argumentosDoSucessor(const std::vector<std::string>& args, std::uint32_t processo, double epoca);

// The arguments as one Windows command line (after the program's name): each quoted as
// CommandLineToArgvW reads it back.
std::string linhaDeComando(const std::vector<std::string>& args);

// --epoca comes from a restart only: with --sucede, and not after `agora` (ms since 1970;
// a minute of clock adjustment allowed) nor more than maiorIdadeDaEpocaMs before it. Empty when
// accepted; otherwise why not.
inline constexpr double maiorIdadeDaEpocaMs = 30.0 * 24 * 3600 * 1000;
std::string erroDaEpoca(const Opcoes& o, double agora);

}  // namespace barrasimulada
