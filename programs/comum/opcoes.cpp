#include "programs/comum/opcoes.h"

#include <algorithm>

namespace comum {

void estiloDeOpcoes(CLI::App& app) {
    app.option_defaults()->group("opções")->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->disable_flag_override();
    app.set_help_flag("-h,--help", "mostra esta ajuda e sai");
    app.allow_extras();
    // Every label the help can show (CLI11's own words are English).
    auto f = app.get_formatter();
    f->label("Usage", "uso");
    f->label("OPTIONS", "opções");
    f->label("Positionals", "argumentos");
    f->label("REQUIRED", "obrigatório");
    f->label("Needs", "precisa de");
    f->label("Excludes", "exclui");
    f->label("Env", "variável");
    f->column_width(26);
}

namespace {

// The option an error of CLI11 is about: the first word of its text.
std::string nomeNoErro(const std::string& texto) {
    std::string nome = texto.substr(0, texto.find_first_of(" :"));
    if (!nome.empty() && nome.rfind('-', 0) != 0 && nome.size() > 1) nome = "--" + nome;
    return nome;
}

// CLI11's errors in the programs' language. Checks of ours already speak it ("--nome: motivo").
std::string emPortugues(const CLI::ParseError& e) {
    const std::string texto = e.what(), tipo = e.get_name();
    if (tipo == "ValidationError") return texto;
    if (tipo == "ArgumentMismatch") {
        if (texto.find("flag override") != std::string::npos) return nomeNoErro(texto) + " não leva valor";
        // "NAME: 1 required TEXT missing", or "Expected exactly 1 arguments to NAME, got 0".
        const std::size_t a = texto.find(" to ");
        std::string nome = texto.rfind("Expected", 0) == 0 && a != std::string::npos
                               ? texto.substr(a + 4, texto.find_first_of(", ", a + 4) - a - 4)
                               : texto.substr(0, texto.find(':'));
        return nome + " precisa de um valor";
    }
    if (tipo == "ConversionError") return "valor inválido: " + texto.substr(texto.find(':') == std::string::npos ? 0 : texto.find(':') + 2);
    if (tipo == "RequiredError") return "falta " + nomeNoErro(texto);
    if (tipo == "ExtrasError") return "argumentos a mais";
    if (tipo == "ExcludesError" || tipo == "RequiresError") return "opções que não vão juntas: " + nomeNoErro(texto);
    return "argumentos inválidos";
}

}  // namespace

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
    } catch (const CLI::ParseError& e) {
        r.erro = emPortugues(e);
        return r;
    }
    r.resto = app.remaining();
    r.estado = Interpretadas::Ok;
    return r;
}

}  // namespace comum
