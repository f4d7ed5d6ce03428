/*
 * Turns the program's arguments into an Opcoes or a message saying why they were refused, and
 * writes arguments back out for the process that succeeds this one. interpretarOpcoes builds a
 * LinhaDaBarra, whose validators test each value as text during the parse. Only after a successful
 * parse are the kept strings converted, with the same functions and bounds the validators used.
 * That pairing is what lets the conversions skip error handling, so a range changed in one place
 * must change in the other.
 */
#include "programs/barra-simulada/opcoes.h"

#include "programs/comum/opcoes.h"
#include "programs/comum/texto.h"

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>

namespace barrasimulada {

namespace {

// Accepts a value only if the whole text is one finite number within the inclusive range: "1.5x"
// stops strtod at the x, so `fim` falls short of the end and the result is nullopt.
std::optional<double> numero(const std::string& t, double minimo, double maximo) {
    if (t.empty() || t.front() == ' ') return std::nullopt;
    // strtod sets errno on a range error but never clears it, so a stale value would reject a good
    // number.
    errno = 0;
    char* fim = nullptr;
    const double v = std::strtod(t.c_str(), &fim);
    if (errno || fim != t.c_str() + t.size() || !std::isfinite(v) || v < minimo || v > maximo) return std::nullopt;
    return v;
}

// Starts with one empty part, so p[0] exists even for empty text; n colons give n + 1 parts, and
// "solido:" gives "solido" and "".
std::vector<std::string> partes(const std::string& t) {
    std::vector<std::string> r(1);
    for (char c : t) {
        if (c == ':') r.emplace_back();
        else r.back() += c;
    }
    return r;
}

// solido[:RRGGBB[:opacidade]] | acrilico[:RRGGBB:opacidade] | gradiente | nenhum
std::string preenchimento(const std::string& valor, Opcoes& o) {
    const auto p = partes(valor);
    // The validator of --preenchimento cuts this text after its first ": ", so the option name and
    // that separator must stay in front.
    const std::string erro = "--preenchimento: \"" + valor + "\" não é solido[:RRGGBB[:opacidade]], "
                             "acrilico[:RRGGBB:opacidade], gradiente nem nenhum";
    if (p[0] == "gradiente" || p[0] == "nenhum") {
        if (p.size() != 1) return erro;
        o.preenchimento = p[0] == "gradiente" ? Opcoes::Preenchimento::Gradiente : Opcoes::Preenchimento::Nenhum;
        return {};
    }
    if (p[0] == "solido") {
        // `o` is written before the rest of the value is checked, so after an error it may be half
        // changed and must be discarded.
        o.preenchimento = Opcoes::Preenchimento::Solido;
        if (p.size() > 3) return erro;
    } else if (p[0] == "acrilico") {
        o.preenchimento = Opcoes::Preenchimento::Acrilico;
        // Acrylic takes both colour and opacity or neither: "acrilico:FF0000" is refused, while
        // "solido:FF0000" is accepted and keeps the opacity `o` already had.
        if (p.size() != 1 && p.size() != 3) return erro;
        if (p.size() == 1) o.opacidade = 0.8;
    } else {
        return erro;
    }
    if (p.size() >= 2) {
        const auto c = comum::hexadecimal(p[1], 6);
        if (!c) return erro;
        o.cor = *c;
    }
    if (p.size() == 3) {
        const auto v = numero(p[2], 0.0, 1.0);
        if (!v) return erro;
        o.opacidade = *v;
    }
    return {};
}

}  // namespace

namespace {

// The command line's description, shared by the parse and the help; the values land in `o`.
struct LinhaDaBarra {
    CLI::App app{"Uma barra de tarefas simulada: árvores XAML em threads de interface com quadros a 60 Hz,\n"
                 "com ulo-barra.dll anexada como o faria a aplicação que a controla. Tem uma janela\n"
                 "\"Shell_TrayWnd\", serve os pedidos de anexar e anuncia \"TaskbarCreated\" ao começar.",
                 "barra-simulada"};
    // The options are bound by reference to these fields, so the object has to stay in place until
    // the parse ends.
    Opcoes o;
    // Empty means the option was not given; the validators refuse an empty value, so the two cases
    // cannot be confused.
    std::string barras, preenchimento, duracao, sucede, epoca, temaDoSistema;
    bool reiniciar = false, parar = false;

    // `motivo` returns an empty string to accept the value, otherwise the reason for refusing it.
    template <class F>
    CLI::Option* valor(const char* nome, std::string& campo, const char* tipo, const char* texto, F motivo) {
        return app.add_option(nome, campo, texto)->type_name(tipo)->check(comum::validar(motivo));
    }
    CLI::Option* ficheiro(const char* nome, std::string& campo, const char* texto) {
        return valor(nome, campo, "FICHEIRO", texto,
                     [](const std::string& v) { return v.empty() ? std::string("nome de ficheiro vazio") : std::string(); });
    }

    LinhaDaBarra() {
        comum::estiloDeOpcoes(app);
        valor("--barras", barras, "N", "threads de interface, cada uma com a sua barra (1 a 16; 2)", [](const std::string& v) {
            const auto n = numero(v, 1, 16);
            // The test is on the value, not the spelling: "2.0" and "1e1" pass as 2 and 10, "2.5"
            // does not.
            return n && *n == std::floor(*n) ? std::string() : std::string("um número inteiro de 1 a 16");
        });
        valor("--preenchimento", preenchimento, "P",
              "solido[:RRGGBB[:opacidade]] | acrilico[:RRGGBB:opacidade] | gradiente | nenhum (solido:202020:1)",
              [](const std::string& v) {
                  Opcoes teste;
                  std::string erro = barrasimulada::preenchimento(v, teste);
                  return erro.empty() ? erro : erro.substr(erro.find(": ") + 2);
              });
        valor("--duracao", duracao, "S", "sai ao fim de S segundos (sem ela: até Ctrl-C)", [](const std::string& v) {
            return numero(v, 0, 1e6) ? std::string() : std::string("um número de segundos");
        });
        ficheiro("--rastro", o.rastro, "escreve cada mudança como uma linha JSON");
        ficheiro("--svg", o.svg, "à saída, desenha a linha do tempo do rastro");
        ficheiro("--dll", o.dll, "a DLL a anexar (ulo-barra.dll ao lado do programa)");
        app.add_flag("--sem-tela", o.semTela, "não desenha no terminal");
        app.add_flag("--sem-componente", o.semComponente, "não anexa nada: só um controlador (ulo-anexar) o faz");
        app.add_flag("--reiniciar", reiniciar, "diz à barra que corre que reinicie (um processo novo)");
        app.add_flag("--parar", parar, "diz à barra que corre que saia");
        valor("--tema-do-sistema", temaDoSistema, "claro|escuro", "diz à barra que corre que o sistema mudou de tema",
              [](const std::string& v) {
                  return v == "claro" || v == "escuro" ? std::string() : std::string("\"" + v + "\" não é claro nem escuro");
              });
        valor("--sucede", sucede, "P", "(do reinício) espera o fim do processo P", [](const std::string& v) {
            // The upper bound is the largest 32-bit unsigned value, so the later cast cannot
            // overflow; starting at 1 keeps 0 free to mean no predecessor.
            const auto n = numero(v, 1, 4294967295.0);
            return n && *n == std::floor(*n) ? std::string() : std::string("um número de processo");
        });
        valor("--epoca", epoca, "MS", "(do reinício) o relógio do rastro continua a partir de MS", [](const std::string& v) {
            return numero(v, 0, 1e15) ? std::string() : std::string("milissegundos desde 1970");
        });
    }
};

}  // namespace

InterpretacaoDasOpcoes interpretarOpcoes(const std::vector<std::string>& args) {
    LinhaDaBarra l;
    const comum::Interpretadas r = comum::interpretar(l.app, args);
    Opcoes& o = l.o;
    if (r.estado == comum::Interpretadas::Ajuda) {
        o.ajuda = true;
        return {o, {}};
    }
    if (r.estado == comum::Interpretadas::Erro) return {std::nullopt, r.erro};
    if (!r.resto.empty()) return {std::nullopt, "opção desconhecida: " + r.resto.front()};
    // Dereferenced unchecked because the validator already accepted this text with the same
    // bounds.
    if (!l.barras.empty()) o.barras = static_cast<int>(*numero(l.barras, 1, 16));
    // The returned message is ignored: the validator ran this same function on the same text.
    if (!l.preenchimento.empty()) preenchimento(l.preenchimento, o);
    if (!l.duracao.empty()) o.duracao = numero(l.duracao, 0, 1e6);
    if (!l.sucede.empty()) o.sucede = static_cast<std::uint32_t>(*numero(l.sucede, 1, 4294967295.0));
    if (!l.epoca.empty()) o.epoca = numero(l.epoca, 0, 1e15);
    // Opcoes holds a single request, so the last assignment wins: --parar overrides --reiniciar,
    // and --tema-do-sistema overrides both.
    if (l.reiniciar) o.controle = Opcoes::Controle::Reiniciar;
    if (l.parar) o.controle = Opcoes::Controle::Parar;
    if (!l.temaDoSistema.empty())
        o.controle = l.temaDoSistema == "claro" ? Opcoes::Controle::SistemaClaro : Opcoes::Controle::SistemaEscuro;
    return {o, {}};
}

std::string ajudaDaBarra() { return LinhaDaBarra().app.help(); }

std::vector<std::string> argumentosDoSucessor(const std::vector<std::string>& args, std::uint32_t processo, double epoca) {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--sucede" || a == "--epoca") {
            // If the option is the last argument, this just ends the loop.
            ++i;  // and its value
            continue;
        }
        // rfind from position 0 is a prefix test, covering the form with the value joined by "=".
        if (a.rfind("--sucede=", 0) == 0 || a.rfind("--epoca=", 0) == 0) continue;
        r.push_back(a);
    }
    char e[32];
    // Rounded to whole milliseconds without an exponent; the largest value --epoca accepts, 1e15,
    // takes 16 characters.
    std::snprintf(e, sizeof e, "%.0f", epoca);
    r.insert(r.end(), {"--sucede", std::to_string(processo), "--epoca", e});
    return r;
}

std::string linhaDeComando(const std::vector<std::string>& args) {
    std::string r;
    for (const std::string& a : args) {
        if (!r.empty()) r += ' ';
        // An empty argument needs quotes too, or it would vanish from the line.
        if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
            r += a;
            continue;
        }
        // Backslashes are literal except before a quote: those are doubled, and so are the
        // ones before the closing quote.
        r += '"';
        std::size_t barras = 0;
        for (char c : a) {
            if (c == '\\') {
                ++barras;
                continue;
            }
            // A run of n backslashes before a quote becomes 2n + 1, the extra one escaping the
            // quote: one backslash and a quote come out as three and the quote. Before any other
            // character the run is copied unchanged.
            r.append(c == '"' ? barras * 2 + 1 : barras, '\\');
            barras = 0;
            r += c;
        }
        // A trailing run is doubled so that it cannot escape the closing quote.
        r.append(barras * 2, '\\');
        r += '"';
    }
    return r;
}

std::string erroDaEpoca(const Opcoes& o, double agora) {
    if (!o.epoca) return {};
    if (!o.sucede) return "--epoca só vem de um reinício, com --sucede";
    // Both limits are inclusive: an epoch 60000 ms ahead of `agora` passes and 60001 does not. The
    // parse itself only bounds the value to 0 through 1e15, without looking at a clock.
    if (*o.epoca > agora + 60000 || agora - *o.epoca > maiorIdadeDaEpocaMs) {
        char s[64];
        std::snprintf(s, sizeof s, "%.0f", *o.epoca);
        return std::string("--epoca: ") + s + " não é um instante dos últimos 30 dias (milissegundos desde 1970)";
    }
    return {};
}

}  // namespace barrasimulada
