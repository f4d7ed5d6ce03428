#include "programs/comum/opcoes.h"

#include <algorithm>

namespace comum {

void estiloDeOpcoes(CLI::App& app) {
    app.option_defaults()->group("opções")->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->disable_flag_override();
    app.set_help_flag("-h,--help", "mostra esta ajuda e sai");
    app.allow_extras();
    auto f = app.get_formatter();
    f->label("Usage", "uso");
    f->label("OPTIONS", "opções");
    f->label("POSITIONALS", "argumentos");
    f->label("REQUIRED", "obrigatório");
    f->column_width(26);
}

Interpretadas interpretar(CLI::App& app, const std::vector<std::string>& args) {
    Interpretadas r;
    if (std::find(args.begin(), args.end(), "/?") != args.end()) {
        r.estado = Interpretadas::Ajuda;
        return r;
    }
    // "--nome=" is an empty value, not a request for the next argument.
    std::vector<std::string> invertidos;  // CLI11 takes them last first
    for (auto a = args.rbegin(); a != args.rend(); ++a) {
        if (a->size() > 3 && a->compare(0, 2, "--") == 0 && a->back() == '=' && a->find('=') == a->size() - 1) {
            invertidos.emplace_back();
            invertidos.push_back(a->substr(0, a->size() - 1));
        } else {
            invertidos.push_back(*a);
        }
    }
    try {
        app.parse(invertidos);
    } catch (const CLI::CallForHelp&) {
        r.estado = Interpretadas::Ajuda;
        return r;
    } catch (const CLI::ArgumentMismatch& e) {
        const std::string texto = e.what();
        if (texto.find("flag override") != std::string::npos) {
            std::string nome = texto.substr(0, texto.find(' '));
            if (nome.rfind('-', 0) != 0) nome = "--" + nome;
            r.erro = nome + " não leva valor";
        } else {
            r.erro = texto.substr(0, texto.find(':')) + " precisa de um valor";
        }
        return r;
    } catch (const CLI::ParseError& e) {
        r.erro = e.what();  // a check of ours: "--nome: motivo"
        return r;
    }
    r.resto = app.remaining();
    r.estado = Interpretadas::Ok;
    return r;
}

}  // namespace comum
