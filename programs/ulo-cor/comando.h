// What ulo-cor is told to do: its arguments and the lines it forwards, checked before
// anything is sent, so that the component only ever receives lines it accepts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulocor {

// Exit codes.
constexpr int saidaOk = 0;
constexpr int saidaCano = 1;  // no component listening, all instances busy, write refused
constexpr int saidaUso = 2;   // bad arguments; nothing was sent

enum class Modo {
    Linha,    // one command from the arguments, then hold
    Entrada,  // forward the lines of standard input
    Ajuda,
};

struct Pedido {
    Modo modo = Modo::Ajuda;
    std::string linha;              // Modo::Linha: the line sent, line feed included
    std::optional<double> espera;   // seconds to hold, instead of waiting for the end of input
    std::string cano;               // the pipe name; empty: the one of the caller's logon session
};

struct Interpretacao {
    std::optional<Pedido> pedido;
    std::string erro;  // when there is no pedido
};

// args: the arguments after the program name.
Interpretacao interpretarArgumentos(const std::vector<std::string>& args);

// Exactly six (RRGGBB) or eight (RRGGBBAA) hexadecimal digits, either case.
bool corValida(std::string_view cor);

struct LinhaValidada {
    std::optional<std::string> enviar;  // the line to send, line feed included
    bool vazia = false;                 // a blank line: skipped without a word
    std::string erro;                   // otherwise: why it is refused
};

// A line of standard input (without its line feed): "cor RRGGBB[AA]", "acrilico RRGGBB[AA]"
// or "normal"; blanks around it and a trailing carriage return are tolerated.
LinhaValidada validarLinha(std::string_view linha);

// Cuts a byte stream into lines.
class Cortador {
public:
    void acrescentar(const char* dados, std::size_t n) { pendente_.append(dados, n); }
    // The next whole line, without its line feed.
    std::optional<std::string> proxima();
    // At the end of the stream: the unfinished last line, if any.
    std::optional<std::string> resto();

private:
    std::string pendente_;
};

// "\\.\pipe\ulo-barra-v1-" and the session number.
std::string nomeDoCano(unsigned long sessao);
// --cano: a full name ("\\.\pipe\x") as it is, anything else under "\\.\pipe\".
std::string canoCompleto(std::string_view nome);
// Why `nome` given as --cano is refused (empty: accepted): only names under "\\.\pipe\",
// without "." or ".." parts nor "/", which would lead elsewhere.
std::string erroDoCano(std::string_view nome);

// What ulo-cor says on standard error once connected to `cano`, and when it lets go (empty:
// nothing to say).
std::string anuncio(const Pedido& p, const std::string& cano);
std::string despedida(const Pedido& p);
// Standard input was at its end before anything came: the warning, with what to do instead.
std::string avisoDeEntradaVazia(const Pedido& p);
// A console line that ends the input: Ctrl-Z alone on it (a carriage return after it allowed).
bool fimDaConsola(std::string_view linha);

// The text after the options in --help.
extern const char* const textoDeAjuda;
// The whole --help text.
std::string ajuda();

}  // namespace ulocor
