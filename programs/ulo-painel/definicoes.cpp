/*
 * Turns settings into JSON and back, and looks into command lines and display text. Colours are
 * held as AARRGGBB but written RRGGBBAA, so the alpha byte changes ends each time one passes
 * through text. Reading refuses the whole document at the first wrong field it knows, while absent
 * fields keep their defaults, except a look's `tipo`. The parsed document travels along in `lido`,
 * and writing starts from it, so fields this code does not know survive a load and save.
 */
#include "programs/ulo-painel/definicoes.h"

#include <cmath>
#include <cstdio>

#include "programs/comum/texto.h"

namespace painel {

namespace {

using nlohmann::json;

constexpr int versaoDoFormato = 1;

std::string hex6(std::uint32_t argb) {
    char s[8];
    std::snprintf(s, sizeof s, "%06x", static_cast<unsigned>(argb & 0xFFFFFF));
    return s;
}

// Alpha goes from the top byte to the end: 0x80112233 becomes "11223380".
std::string hex8(std::uint32_t argb) {
    char s[12];
    std::snprintf(s, sizeof s, "%06x%02x", static_cast<unsigned>(argb & 0xFFFFFF), static_cast<unsigned>(argb >> 24));
    return s;
}

const char* nomeDoTipo(Aparencia::Tipo t) {
    switch (t) {
        case Aparencia::Tipo::Cor: return "cor";
        case Aparencia::Tipo::Acrilico: return "acrilico";
        case Aparencia::Tipo::Normal: break;
    }
    return "normal";
}

// The look's fields over what was read there (unknown fields stay).
json escreverAparencia(const Aparencia& a, const json& antes) {
    // Anything but an object, including the null passed when the field was absent, starts from an
    // empty one.
    json o = antes.is_object() ? antes : json::object();
    o["tipo"] = nomeDoTipo(a.tipo);
    o["cor"] = textoDaCor(a.argb);
    return o;
}

// `campo` names the field in the error.
std::optional<Aparencia> lerAparencia(const json& o, const std::string& campo, std::string& erro) {
    if (!o.is_object()) {
        erro = "\"" + campo + "\" não é um objeto";
        return std::nullopt;
    }
    Aparencia a;
    // An absent colour keeps the default; one that is present but malformed refuses the look.
    if (auto c = o.find("cor"); c != o.end()) {
        const auto v = c->is_string() ? corDeTexto(c->get<std::string>()) : std::nullopt;
        if (!v) {
            erro = "\"" + campo + ".cor\" não é RRGGBB nem RRGGBBAA";
            return std::nullopt;
        }
        a.argb = *v;
    }
    const auto t = o.find("tipo");
    // Missing or not a string becomes empty text, which matches no name below: a look must state
    // its type.
    const std::string tipo = t != o.end() && t->is_string() ? t->get<std::string>() : std::string();
    if (tipo == "normal") a.tipo = Aparencia::Tipo::Normal;
    else if (tipo == "cor") a.tipo = Aparencia::Tipo::Cor;
    else if (tipo == "acrilico") a.tipo = Aparencia::Tipo::Acrilico;
    else {
        erro = "\"" + campo + ".tipo\" não é \"normal\", \"cor\" nem \"acrilico\"";
        return std::nullopt;
    }
    return a;
}

}  // namespace

Aparencia normal() { return {}; }
Aparencia cor(std::uint32_t argb) { return {Aparencia::Tipo::Cor, argb}; }
Aparencia acrilico(std::uint32_t argb) { return {Aparencia::Tipo::Acrilico, argb}; }

std::string linhaDaAparencia(const Aparencia& a) {
    switch (a.tipo) {
        case Aparencia::Tipo::Cor:
            // An opaque colour is sent in the six-digit form; acrylic below carries its alpha even
            // at FF.
            return (a.argb >> 24) == 0xFF ? "cor " + hex6(a.argb) + "\n" : "cor " + hex8(a.argb) + "\n";
        case Aparencia::Tipo::Acrilico: return "acrilico " + hex8(a.argb) + "\n";
        case Aparencia::Tipo::Normal: break;
    }
    return "normal\n";
}

// For display: a plain colour 0x80112233 gives "Cor 112233, opacidade 50 %". The percentage is
// left out only for an opaque plain colour.
std::string descricao(const Aparencia& a) {
    if (a.tipo == Aparencia::Tipo::Normal) return "Normal";
    std::string r = a.tipo == Aparencia::Tipo::Cor ? "Cor " : "Acrílico ";
    r += textoDaCor(a.argb).substr(0, 6);
    if (a.tipo == Aparencia::Tipo::Acrilico || (a.argb >> 24) != 0xFF)
        r += ", opacidade " + std::to_string(opacidade(a.argb)) + " %";
    return r;
}

// Rounds to the nearest whole: alpha 0x99 is 153, so 60 %.
int opacidade(std::uint32_t argb) { return int(std::lround((argb >> 24) * 100.0 / 255.0)); }

// Whole percentages survive the trip through alpha: 50 gives 127.5, rounded to 128, which reads
// back as 50. The reverse does not hold: alpha 1 reads as 0 % and comes back as 0.
std::uint32_t comOpacidade(std::uint32_t argb, int percento) {
    if (percento < 0) percento = 0;
    if (percento > 100) percento = 100;
    const auto alfa = static_cast<std::uint32_t>(std::lround(percento * 255.0 / 100.0));
    return (alfa << 24) | (argb & 0xFFFFFF);
}

std::optional<std::uint32_t> corDeTexto(std::string_view texto) {
    if (texto.size() == 6) {
        auto v = comum::hexadecimal(texto, 6);
        // Six digits carry no alpha and mean opaque.
        return v ? std::optional<std::uint32_t>(0xFF000000u | *v) : std::nullopt;
    }
    if (texto.size() == 8) {
        auto v = comum::hexadecimal(texto, 8);
        // The inverse of textoDaCor: 0x11223380 shifted right by 8 gives 0x00112233, and shifted
        // left by 24 leaves 0x80000000; together 0x80112233.
        return v ? std::optional<std::uint32_t>((*v >> 8) | (*v << 24)) : std::nullopt;
    }
    return std::nullopt;
}

std::string textoDaCor(std::uint32_t argb) {
    char s[12];
    std::snprintf(s, sizeof s, "%06X%02X", static_cast<unsigned>(argb & 0xFFFFFF), static_cast<unsigned>(argb >> 24));
    return s;
}

const std::vector<AparenciaComNome>& aparenciasComNome() {
    static const std::vector<AparenciaComNome> lista = {
        {"Azul", cor(0xFF0078D7)},
        {"Verde", cor(0xFF107C10)},
        {"Vermelho", cor(0xFFC42B1C)},
        {"Roxo", cor(0xFF6B2FA0)},
        {"Grafite", cor(0xFF202020)},
        {"Transparente", cor(0x00000000)},
        {"Acrílico escuro", acrilico(0x99202020)},
    };
    return lista;
}

Aparencia aparenciaEfetiva(const Definicoes& d, bool haJanelaMaximizada) {
    return d.regra.ativa && haJanelaMaximizada ? d.regra.aparencia : d.aparencia;
}

Leitura lerDefinicoes(std::string_view texto) {
    Leitura r;
    // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested
    // next.
    json doc = json::parse(texto.begin(), texto.end(), nullptr, false);
    if (doc.is_discarded()) {
        r.erro = "não é JSON válido";
        return r;
    }
    if (!doc.is_object()) {
        r.erro = "não é um objeto JSON";
        return r;
    }
    Definicoes d;
    // Only the type is checked: a missing version or any whole number is accepted.
    if (auto v = doc.find("versao"); v != doc.end() && !v->is_number_integer()) {
        r.erro = "\"versao\" não é um número inteiro";
        return r;
    }
    if (auto a = doc.find("aparencia"); a != doc.end()) {
        // lerAparencia fills r.erro itself, so returning `r` carries the reason, with `definicoes`
        // still empty.
        auto ap = lerAparencia(*a, "aparencia", r.erro);
        if (!ap) return r;
        d.aparencia = *ap;
    }
    if (auto g = doc.find("regra"); g != doc.end()) {
        if (!g->is_object()) {
            r.erro = "\"regra\" não é um objeto";
            return r;
        }
        if (auto at = g->find("ativa"); at != g->end()) {
            if (!at->is_boolean()) {
                r.erro = "\"regra.ativa\" não é true nem false";
                return r;
            }
            d.regra.ativa = at->get<bool>();
        }
        if (auto a = g->find("aparencia"); a != g->end()) {
            auto ap = lerAparencia(*a, "regra.aparencia", r.erro);
            if (!ap) return r;
            d.regra.aparencia = *ap;
        }
    }
    if (auto i = doc.find("iniciarComOWindows"); i != doc.end()) {
        if (!i->is_boolean()) {
            r.erro = "\"iniciarComOWindows\" não é true nem false";
            return r;
        }
        d.iniciarComOWindows = i->get<bool>();
    }
    // Moved last, once the lookups into `doc` are over.
    d.lido = std::move(doc);
    r.definicoes = std::move(d);
    return r;
}

std::string escreverDefinicoes(const Definicoes& d) {
    json doc = d.lido.is_object() ? d.lido : json::object();
    // Written as 1 whatever number was read.
    doc["versao"] = versaoDoFormato;
    doc["aparencia"] = escreverAparencia(d.aparencia, doc.value("aparencia", json()));
    // A `regra` that is not an object is replaced; otherwise its unknown fields stay, as they do
    // inside each look.
    json regra = doc.contains("regra") && doc["regra"].is_object() ? doc["regra"] : json::object();
    regra["ativa"] = d.regra.ativa;
    regra["aparencia"] = escreverAparencia(d.regra.aparencia, regra.value("aparencia", json()));
    doc["regra"] = std::move(regra);
    doc["iniciarComOWindows"] = d.iniciarComOWindows;
    return doc.dump(2) + "\n";
}

}  // namespace painel
