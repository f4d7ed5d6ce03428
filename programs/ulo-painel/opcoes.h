// The command line of ulo-painel. Portable, so that it is tested natively.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "programs/ulo-painel/definicoes.h"

namespace painel {

// Exit codes of a command handed to the running one.
constexpr int saidaOk = 0;           // done: the look reached the taskbar (or nothing was to be sent)
constexpr int saidaNaoEntregue = 1;  // kept, but no taskbar with the component took it yet
constexpr int saidaUso = 2;          // bad arguments
constexpr int saidaSemPainel = 3;    // no running ulo-painel could be reached or started
constexpr int saidaNaoGuardado = 4;  // the settings file or the Run value could not be written

struct Comando {
    std::optional<Aparencia> aparencia;         // --cor, --acrilico, --normal
    bool sair = false;                          // --sair
    bool arranque = false;                      // --arranque: start without opening the window
    std::optional<bool> iniciarComOWindows;     // --iniciar-com-o-windows sim|nao
    bool ajuda = false;

    // No argument at all: open the settings window.
    bool vazio() const { return !aparencia && !sair && !arranque && !iniciarComOWindows && !ajuda; }
};

struct InterpretacaoDoComando {
    std::optional<Comando> comando;
    std::string erro;
};

// args: the arguments after the program name.
InterpretacaoDoComando interpretarComando(const std::vector<std::string>& args);

// The --help text.
std::string ajuda();

}  // namespace painel
