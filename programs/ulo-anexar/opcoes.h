// The command line of ulo-anexar. Portable, so that it is tested natively.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace uloanexar {

struct Opcoes {
    bool manter = false;
    std::string dll;          // empty: ulo-barra.dll beside the program
    std::string diagnostico;  // empty: XamlDiagnostics.dll of the system folder
    bool ajuda = false;
};

struct InterpretacaoDasOpcoes {
    std::optional<Opcoes> opcoes;
    std::string erro;
};

// args: the arguments after the program name.
InterpretacaoDasOpcoes interpretarOpcoes(const std::vector<std::string>& args);

// The --help text.
std::string ajuda();

}  // namespace uloanexar
