/*
 * Turns an argument list into a Comando or an error text, and takes the help text from the same
 * option table. interpretarComando builds a fresh Linha, lets comum::interpretar fill its fields,
 * then checks the rules that span several options and copies the result out. Nothing is kept
 * between calls, so the running ulo-painel can parse the arguments handed to it with the same code
 * as a new start.
 */
#include "programs/ulo-painel/opcoes.h"

#include "programs/comum/opcoes.h"

namespace painel {

namespace {

// An empty result means the value is accepted; any other text is the reason shown to the user.
std::string motivoDaCor(const std::string& v) {
    return corDeTexto(v) ? std::string() : "\"" + v + "\" não é uma cor RRGGBB nem RRGGBBAA";
}

// The options write into the fields beside app by reference, so a Linha has to stay where it was
// built while it is parsed.
struct Linha {
    CLI::App app{"Fica na área de notificação e mantém a aparência escolhida para a barra de tarefas:\n"
                 "anexa ulo-barra.dll à barra, pede-lhe a aparência e volta a pedi-la quando a barra reinicia.\n"
                 "Sem argumentos abre as definições; com um destes, diz ao ulo-painel que corre o que fazer\n"
                 "(e inicia-o se nenhum corre).",
                 "ulo-painel"};
    std::string cor, acrilico, iniciar;
    bool normal = false, sair = false, arranque = false;

    Linha() {
        comum::estiloDeOpcoes(app);
        app.add_option("--cor", cor, "uma cor, opaca (RRGGBB) ou com alfa (RRGGBBAA)")
                      ->type_name("RRGGBB[AA]")
                      ->check(comum::validar(motivoDaCor));
        app.add_option("--acrilico", acrilico, "acrílico tingido com a cor (alfa: a opacidade da tinta)")
                      ->type_name("RRGGBB[AA]")
                      ->check(comum::validar(motivoDaCor));
        app.add_flag("--normal", normal, "a barra como o sistema a pinta");
        app.add_flag("--sair", sair, "o ulo-painel que corre devolve a barra ao normal e termina");
        app.add_flag("--arranque", arranque, "inicia sem abrir a janela (o arranque com o Windows usa-o)");
        app.add_option("--iniciar-com-o-windows", iniciar, "inicia (sim) ou não (nao) ao entrar no Windows")
                      ->type_name("sim|nao")
                      ->check(comum::validar([](const std::string& v) {
                          return v == "sim" || v == "nao" ? std::string() : "\"" + v + "\" não é sim nem nao";
                      }));
        app.footer(
            "Saídas: 0 feito (a aparência chegou à barra), 1 guardada mas nenhuma barra com o componente a\n"
            "recebeu ainda, 2 argumentos, 3 sem ulo-painel a correr nem maneira de o iniciar, 4 não consegui\n"
            "gravar as definições. --sair sai com 0 mesmo que nenhum corra.");
    }
};

}  // namespace

InterpretacaoDoComando interpretarComando(const std::vector<std::string>& args) {
    Linha l;
    const comum::Interpretadas r = comum::interpretar(l.app, args);
    Comando c;
    if (r.estado == comum::Interpretadas::Ajuda) {
        c.ajuda = true;
        // Help wins before the checks across options, so the other fields of the Comando stay at
        // their defaults.
        return {c, {}};
    }
    if (r.estado == comum::Interpretadas::Erro) return {std::nullopt, r.erro};
    if (!r.resto.empty())
        return {std::nullopt, (r.resto.front().rfind('-', 0) == 0 ? "opção desconhecida: " : "argumento desconhecido: ") +
                                  r.resto.front()};
    // Each term counts as 0 or 1: --cor with --normal gives 2 and is refused, --acrilico alone
    // gives 1.
    const int aparencias = !l.cor.empty() + !l.acrilico.empty() + l.normal;
    if (aparencias > 1) return {std::nullopt, "--cor, --acrilico e --normal excluem-se: dê só uma aparência"};
    if (l.sair && (aparencias || l.arranque || !l.iniciar.empty()))
        return {std::nullopt, "--sair não se junta a outras opções"};
    // The dereference relies on motivoDaCor having refused texts that corDeTexto cannot read.
    if (!l.cor.empty()) c.aparencia = painel::cor(*corDeTexto(l.cor));
    if (!l.acrilico.empty()) c.aparencia = painel::acrilico(*corDeTexto(l.acrilico));
    if (l.normal) c.aparencia = painel::normal();
    c.sair = l.sair;
    c.arranque = l.arranque;
    // Left empty when the option is absent, so that "nao" (false) differs from no request at all.
    if (!l.iniciar.empty()) c.iniciarComOWindows = l.iniciar == "sim";
    return {c, {}};
}

std::string ajuda() { return Linha().app.help(); }

}  // namespace painel
