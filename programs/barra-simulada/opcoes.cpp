#include "programs/barra-simulada/opcoes.h"

#include "programs/comum/texto.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace barrasimulada {

namespace {

std::optional<double> numero(const std::string& t, double minimo, double maximo) {
    if (t.empty() || t.front() == ' ') return std::nullopt;
    errno = 0;
    char* fim = nullptr;
    const double v = std::strtod(t.c_str(), &fim);
    if (errno || fim != t.c_str() + t.size() || !std::isfinite(v) || v < minimo || v > maximo) return std::nullopt;
    return v;
}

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
    const std::string erro = "--preenchimento: \"" + valor + "\" não é solido[:RRGGBB[:opacidade]], "
                             "acrilico[:RRGGBB:opacidade], gradiente nem nenhum";
    if (p[0] == "gradiente" || p[0] == "nenhum") {
        if (p.size() != 1) return erro;
        o.preenchimento = p[0] == "gradiente" ? Opcoes::Preenchimento::Gradiente : Opcoes::Preenchimento::Nenhum;
        return {};
    }
    if (p[0] == "solido") {
        o.preenchimento = Opcoes::Preenchimento::Solido;
        if (p.size() > 3) return erro;
    } else if (p[0] == "acrilico") {
        o.preenchimento = Opcoes::Preenchimento::Acrilico;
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

InterpretacaoDasOpcoes interpretarOpcoes(const std::vector<std::string>& args) {
    Opcoes o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string nome = args[i], valor;
        bool comValor = false;
        if (const auto igual = nome.find('='); nome.rfind("--", 0) == 0 && igual != std::string::npos) {
            valor = nome.substr(igual + 1);
            nome.resize(igual);
            comValor = true;
        }
        if (nome == "--help" || nome == "-h") {
            o.ajuda = true;
            return {o, {}};
        }
        if (nome == "--sem-tela" || nome == "--sem-componente" || nome == "--reiniciar" || nome == "--parar") {
            if (comValor) return {std::nullopt, nome + " não leva valor"};
            if (nome == "--sem-tela") o.semTela = true;
            else if (nome == "--sem-componente") o.semComponente = true;
            else o.controle = nome == "--reiniciar" ? Opcoes::Controle::Reiniciar : Opcoes::Controle::Parar;
            continue;
        }
        const bool conhecida = nome == "--barras" || nome == "--preenchimento" || nome == "--duracao" ||
                               nome == "--rastro" || nome == "--svg" || nome == "--dll" || nome == "--sucede" ||
                               nome == "--epoca";
        if (!conhecida) return {std::nullopt, "opção desconhecida: " + args[i]};
        if (!comValor) {
            if (i + 1 >= args.size()) return {std::nullopt, nome + " precisa de um valor"};
            valor = args[++i];
        }
        if (nome == "--barras") {
            const auto v = numero(valor, 1, 16);
            if (!v || *v != std::floor(*v)) return {std::nullopt, "--barras: um número inteiro de 1 a 16"};
            o.barras = static_cast<int>(*v);
        } else if (nome == "--preenchimento") {
            if (auto erro = preenchimento(valor, o); !erro.empty()) return {std::nullopt, erro};
        } else if (nome == "--duracao") {
            o.duracao = numero(valor, 0, 1e6);
            if (!o.duracao) return {std::nullopt, "--duracao: um número de segundos"};
        } else if (nome == "--sucede") {
            const auto v = numero(valor, 1, 4294967295.0);
            if (!v || *v != std::floor(*v)) return {std::nullopt, "--sucede: um número de processo"};
            o.sucede = static_cast<std::uint32_t>(*v);
        } else if (nome == "--epoca") {
            o.epoca = numero(valor, 0, 1e15);
            if (!o.epoca) return {std::nullopt, "--epoca: milissegundos desde 1970"};
        } else {
            if (valor.empty()) return {std::nullopt, nome + ": nome de ficheiro vazio"};
            (nome == "--rastro" ? o.rastro : nome == "--svg" ? o.svg : o.dll) = valor;
        }
    }
    return {o, {}};
}

const char* const ajudaDaBarra =
    "uso: barra-simulada [opções]\n"
    "\n"
    "Uma barra de tarefas simulada: árvores XAML em threads de interface com quadros a 60 Hz,\n"
    "com ulo-barra.dll anexada como o faria a aplicação que a controla. Tem uma janela\n"
    "\"Shell_TrayWnd\", serve os pedidos de anexar e anuncia \"TaskbarCreated\" ao começar.\n"
    "\n"
    "  --barras N            threads de interface, cada uma com a sua barra (1 a 16; 2)\n"
    "  --preenchimento P     solido[:RRGGBB[:opacidade]] | acrilico[:RRGGBB:opacidade]\n"
    "                        | gradiente | nenhum   (solido:202020:1)\n"
    "  --duracao S           sai ao fim de S segundos (sem ela: até Ctrl-C)\n"
    "  --rastro FICHEIRO     escreve cada mudança como uma linha JSON\n"
    "  --svg FICHEIRO        à saída, desenha a linha do tempo do rastro\n"
    "  --dll FICHEIRO        a DLL a anexar (ulo-barra.dll ao lado do programa)\n"
    "  --sem-tela            não desenha no terminal\n"
    "  --sem-componente      não anexa nada: só um controlador (ulo-anexar) o faz\n"
    "  --reiniciar           diz à barra que corre que reinicie (um processo novo)\n"
    "  --parar               diz à barra que corre que saia\n"
    "  --sucede P --epoca MS (do reinício: espera o fim do processo P; o relógio do rastro\n"
    "                        continua a partir de MS)\n"
    "  --help                esta ajuda\n";

}  // namespace barrasimulada
