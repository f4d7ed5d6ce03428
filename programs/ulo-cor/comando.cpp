#include "programs/ulo-cor/comando.h"

#include "programs/comum/opcoes.h"
#include "programs/comum/texto.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ulocor {

namespace {

bool ehBranco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view aparar(std::string_view s) {
    while (!s.empty() && ehBranco(s.front())) s.remove_prefix(1);
    while (!s.empty() && ehBranco(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<double> segundos(const std::string& texto) {
    if (texto.empty() || ehBranco(texto.front())) return std::nullopt;
    errno = 0;
    char* fim = nullptr;
    const double v = std::strtod(texto.c_str(), &fim);
    if (errno != 0 || fim != texto.c_str() + texto.size() || !std::isfinite(v) || v < 0 || v > 1e7)
        return std::nullopt;
    return v;
}

std::string linhaDeCor(std::string_view cor, bool acrilico = false) {
    return (acrilico ? "acrilico " : "cor ") + std::string(cor) + "\n";
}

}  // namespace

bool corValida(std::string_view cor) {
    return comum::hexadecimal(cor, 6).has_value() || comum::hexadecimal(cor, 8).has_value();
}

namespace {

// "#RRGGBB" as web colours are written, when the shell lets it through (quoted).
std::string semCardinal(const std::string& v) {
    return (v.size() == 7 || v.size() == 9) && v[0] == '#' ? v.substr(1) : v;
}

}  // namespace

namespace {

// The command line's description, shared by the parse and the help.
struct Linha {
    CLI::App app{"Pede uma cor à barra de tarefas, ou retira o pedido.", "ulo-cor"};
    std::string espera, cano, comando;
    bool acrilico = false;

    Linha() {
        comum::estiloDeOpcoes(app);
        app.add_option("comando", comando, "RRGGBB ou RRGGBBAA (ou com # à frente), normal ou -")
            ->type_name("COMANDO")
            ->check(comum::validar([](const std::string& v) {
                return v == "-" || v == "normal" || corValida(semCardinal(v))
                           ? std::string()
                           : "\"" + v + "\" não é uma cor RRGGBB ou RRGGBBAA (dígitos hexadecimais) nem \"normal\"";
            }));
        app.add_flag("--acrilico", acrilico, "pede acrílico: o que está atrás, desfocado e tingido da cor");
        app.add_option("--espera", espera, "mantém a ligação S segundos (com -: depois do fim da entrada) e sai")
            ->type_name("S")
            ->check(comum::validar(
                [](const std::string& v) { return segundos(v) ? std::string() : "\"" + v + "\" não é um número de segundos"; }));
        app.add_option("--cano", cano, "o cano a usar (um nome sob \\\\.\\pipe\\, ou o nome inteiro)")
            ->type_name("NOME")
            ->check(comum::validar([](const std::string& v) { return erroDoCano(v); }));
        app.footer(textoDeAjuda);
    }
};

}  // namespace

Interpretacao interpretarArgumentos(const std::vector<std::string>& args) {
    Linha l;
    const comum::Interpretadas r = comum::interpretar(l.app, args);
    Pedido p;
    if (r.estado == comum::Interpretadas::Ajuda) return {p, {}};
    if (r.estado == comum::Interpretadas::Erro) return {std::nullopt, r.erro};
    for (const std::string& a : r.resto) {
        if (a.size() > 1 && a[0] == '-') return {std::nullopt, "opção desconhecida: " + a};
        return {std::nullopt, "um só comando de cada vez (recebi \"" + l.comando + "\" e \"" + a + "\")"};
    }
    if (!l.espera.empty()) p.espera = segundos(l.espera);
    if (!l.cano.empty()) p.cano = canoCompleto(l.cano);
    if (l.comando.empty())
        return {std::nullopt, "falta a cor (RRGGBB), \"normal\" ou \"-\" (um # no começo precisa de aspas: \"#0078d7\")"};
    if (l.acrilico && (l.comando == "-" || l.comando == "normal"))
        return {std::nullopt, "--acrilico pede uma cor (RRGGBB ou RRGGBBAA), não \"" + l.comando + "\""};
    if (l.comando == "-") {
        p.modo = Modo::Entrada;
    } else {
        p.modo = Modo::Linha;
        p.linha = l.comando == "normal" ? std::string("normal\n") : linhaDeCor(semCardinal(l.comando), l.acrilico);
    }
    return {p, {}};
}

std::string ajuda() { return Linha().app.help(); }

LinhaValidada validarLinha(std::string_view linha) {
    const std::string_view s = aparar(linha);
    LinhaValidada r;
    if (s.empty()) {
        r.vazia = true;
        return r;
    }
    if (s == "normal") {
        r.enviar = "normal\n";
        return r;
    }
    // The colour as the command line takes it (RRGGBB, RRGGBBAA, # before it), with or without
    // the protocol's word before it.
    for (const bool acrilico : {false, true}) {
        const std::string_view palavra = acrilico ? "acrilico " : "cor ";
        if (s.substr(0, palavra.size()) != palavra) continue;
        const std::string_view dada = aparar(s.substr(palavra.size()));
        const std::string cor = semCardinal(std::string(dada));
        if (corValida(cor)) {
            r.enviar = linhaDeCor(cor, acrilico);
            return r;
        }
        r.erro = "\"" + std::string(dada) + "\" não é uma cor RRGGBB ou RRGGBBAA (dígitos hexadecimais, # à frente ou não)";
        return r;
    }
    if (const std::string cor = semCardinal(std::string(s)); corValida(cor)) {
        r.enviar = linhaDeCor(cor);
        return r;
    }
    r.erro = "linha desconhecida: \"" + std::string(s) +
             "\" (use \"cor RRGGBB\", \"cor RRGGBBAA\", \"RRGGBB\", \"acrilico RRGGBB[AA]\" ou \"normal\")";
    return r;
}

std::optional<std::string> Cortador::proxima() {
    const auto nl = pendente_.find('\n');
    if (nl == std::string::npos) return std::nullopt;
    std::string linha = pendente_.substr(0, nl);
    pendente_.erase(0, nl + 1);
    return linha;
}

std::optional<std::string> Cortador::resto() {
    if (pendente_.empty()) return std::nullopt;
    std::string r;
    r.swap(pendente_);
    return r;
}

std::string nomeDoCano(unsigned long sessao) { return "\\\\.\\pipe\\ulo-barra-v1-" + std::to_string(sessao); }

std::string erroDoCano(std::string_view nome) {
    if (nome.empty()) return "nome vazio";
    const std::string completo = canoCompleto(nome);
    const std::string_view resto = std::string_view(completo).substr(std::min<std::size_t>(9, completo.size()));
    auto recusado = [&] {
        return "\"" + std::string(nome) + "\" não é um cano: dê um nome sob \\\\.\\pipe\\ (ou só o que vem depois)";
    };
    std::string inicio = completo.substr(0, 9);
    for (char& c : inicio) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (inicio != "\\\\.\\pipe\\" || resto.empty() || resto.find('/') != std::string_view::npos) return recusado();
    // The system folds "." and ".." in such a name, which would lead out of \\.\pipe\.
    for (std::size_t i = 0; i <= resto.size();) {
        const std::size_t fim = std::min(resto.find('\\', i), resto.size());
        const std::string_view parte = resto.substr(i, fim - i);
        if (parte.empty() || parte == "." || parte == "..") return recusado();
        i = fim + 1;
    }
    return {};
}

std::string canoCompleto(std::string_view nome) {
    if (nome.substr(0, 2) == "\\\\") return std::string(nome);
    return "\\\\.\\pipe\\" + std::string(nome);
}

namespace {

// "cor 0078d7\n" -> "0078D7"; "acrilico 0078d7cc\n" -> "acrílico 0078D7CC".
std::string corDoPedido(const Pedido& p) {
    const std::size_t espaco = p.linha.find(' ');
    std::string c = p.linha.substr(espaco + 1, p.linha.size() - espaco - 2);
    for (char& x : c) x = static_cast<char>(std::toupper(static_cast<unsigned char>(x)));
    return p.linha.rfind("acrilico ", 0) == 0 ? "acrílico " + c : c;
}

bool pedeCor(const Pedido& p) { return p.modo == Modo::Linha && p.linha != "normal\n"; }

std::string emSegundos(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%g s", s);
    return b;
}

}  // namespace

std::string anuncio(const Pedido& p, const std::string& cano) {
    if (p.modo == Modo::Entrada)
        return "a enviar as linhas da entrada a " + cano +
               (p.espera ? "; no fim dela, mais " + emSegundos(*p.espera) : std::string()) +
               " (acaba com o fim da entrada ou Ctrl-C; numa consola, Ctrl-Z e Enter)";
    if (pedeCor(p))
        return "a segurar " + corDoPedido(p) + " em " + cano +
               (p.espera ? " durante " + emSegundos(*p.espera) : std::string(", até Ctrl-C ou o fim da entrada"));
    return "enviei normal a " + cano +
           " e saí: normal retira só o pedido da própria ligação, e esta não tinha nenhum; a cor que outro "
           "cliente segura fica até ele enviar normal ou sair, e a barra volta ao seu aspeto quando nenhum "
           "cliente ligado pedir cor";
}

std::string despedida(const Pedido& p) {
    if (pedeCor(p)) return "larguei " + corDoPedido(p) + ": a ligação fechou e o pedido foi retirado";
    if (p.modo == Modo::Entrada) return "a ligação fechou: o pedido desta ligação, se havia, foi retirado";
    return {};
}

std::string avisoDeEntradaVazia(const Pedido& p) {
    if (p.modo == Modo::Entrada) return "a entrada padrão já estava no fim: nada enviado";
    return "a entrada padrão já estava no fim (</dev/null?), por isso a cor foi largada logo; "
           "para a segurar sem entrada, use --espera S";
}

bool fimDaConsola(std::string_view linha) {
    if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
    return linha == "\x1a";
}

const char* const textoDeAjuda =
    "Comandos:\n"
    "  RRGGBB      pede essa cor (seis dígitos hexadecimais; \"#RRGGBB\" entre aspas também)\n"
    "  RRGGBBAA    pede essa cor com transparência AA (00 transparente, 80 meio, FF opaca)\n"
    "  normal      envia normal e sai logo: retira só o pedido desta ligação\n"
    "  -           lê linhas \"cor RRGGBB[AA]\" (ou só a cor, # à frente ou não),\n"
    "              \"acrilico RRGGBB[AA]\" ou \"normal\" da entrada padrão, envia-as e diz\n"
    "              cada uma que envia\n"
    "\n"
    "Com --acrilico, a barra desfoca o que está atrás dela e tinge-o da cor, com a opacidade\n"
    "da tinta AA (80 sem AA): ulo-cor --acrilico 0078d7cc. Onde o sistema não desfoca\n"
    "(transparência desligada, poupança de bateria, alto contraste, por vezes a barra inativa)\n"
    "mostra só a tinta.\n"
    "\n"
    "Um pedido vale enquanto a ligação estiver aberta: sem --espera, ulo-cor mantém-na\n"
    "até Ctrl-C ou até ao fim da entrada padrão. Com a entrada já no fim (</dev/null, NUL)\n"
    "a cor é largada logo: para a segurar sem entrada, use --espera S.\n"
    "\n"
    "A entrada acaba quando o cano ou o ficheiro acaba; numa consola do Windows, com Ctrl-Z\n"
    "e Enter. Num terminal Linux sob o Wine, só Ctrl-C (Ctrl-D não chega ao programa e\n"
    "Ctrl-Z suspende-o). Ctrl-C acaba sempre.\n"
    "\n"
    "\"normal\" retira só o pedido desta ligação: a cor que outro cliente segura fica\n"
    "até ele enviar normal ou sair. Todos os pedidos acabam quando todos os clientes saem.\n"
    "Saída: 0 normal, 1 componente inacessível, 2 argumentos inválidos (nada enviado).";

}  // namespace ulocor
