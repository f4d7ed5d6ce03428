#include "programs/ulo-anexar/opcoes.h"

#include "programs/comum/opcoes.h"

namespace uloanexar {

namespace {

struct Linha {
    CLI::App app{"Anexa ulo-barra.dll ao processo da barra de tarefas (o dono da janela \"Shell_TrayWnd\")\n"
                 "pelo InitializeXamlDiagnosticsEx do Windows.UI.Xaml.dll da pasta do sistema.",
                 "ulo-anexar"};
    Opcoes o;

    Linha() {
        comum::estiloDeOpcoes(app);
        auto ficheiro = [](const std::string& v) { return v.empty() ? std::string("nome de ficheiro vazio") : std::string(); };
        app.add_flag("--manter", o.manter, "fica a correr e anexa de novo sempre que a barra reinicia (até Ctrl-C)");
        app.add_option("--dll", o.dll, "a DLL a anexar (ulo-barra.dll ao lado deste programa)")
            ->type_name("FICHEIRO")
            ->check(comum::validar(ficheiro));
        app.add_option("--diagnostico", o.diagnostico,
                       "o terceiro argumento da chamada (XamlDiagnostics.dll da pasta do sistema)")
            ->type_name("FICHEIRO")
            ->check(comum::validar(ficheiro));
        app.footer(
            "Saídas: 0 anexada (ou já estava), 1 a chamada falhou (com o código), 2 argumentos,\n"
            "10 sem janela Shell_TrayWnd, 11 sem InitializeXamlDiagnosticsEx, 12 acesso negado\n"
            "(a barra corre noutro nível de integridade), 13 a DLL não existe.");
    }
};

}  // namespace

InterpretacaoDasOpcoes interpretarOpcoes(const std::vector<std::string>& args) {
    Linha l;
    const comum::Interpretadas r = comum::interpretar(l.app, args);
    if (r.estado == comum::Interpretadas::Ajuda) {
        l.o.ajuda = true;
        return {l.o, {}};
    }
    if (r.estado == comum::Interpretadas::Erro) return {std::nullopt, r.erro};
    if (!r.resto.empty()) return {std::nullopt, "argumento desconhecido: " + r.resto.front()};
    return {l.o, {}};
}

std::string ajuda() { return Linha().app.help(); }

}  // namespace uloanexar
