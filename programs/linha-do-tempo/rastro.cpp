#include "programs/linha-do-tempo/rastro.h"

#include "programs/comum/texto.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace linhadotempo {

namespace {

void escreverTexto(std::string& s, std::string_view v) {
    s += '"';
    for (unsigned char c : v) {
        switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            default:
                if (c < 0x20) {
                    char b[8];
                    std::snprintf(b, sizeof b, "\\u%04x", c);
                    s += b;
                } else {
                    s += static_cast<char>(c);
                }
        }
    }
    s += '"';
}

void escreverNumero(std::string& s, double v, int casas) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", casas, v);
    s += b;
}

// A reader of one flat JSON object: string and number values (others are skipped
// when they are literals, refused when they nest).
class Leitor {
public:
    explicit Leitor(std::string_view s) : s_(s) {}

    void brancos() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    }
    bool caractere(char c) {
        brancos();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool fim() {
        brancos();
        return i_ == s_.size();
    }
    char proximo() {
        brancos();
        return i_ < s_.size() ? s_[i_] : '\0';
    }

    std::optional<std::string> texto() {
        if (!caractere('"')) return std::nullopt;
        std::string r;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return r;
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                r += c;
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            const char e = s_[i_++];
            switch (e) {
                case '"': r += '"'; break;
                case '\\': r += '\\'; break;
                case '/': r += '/'; break;
                case 'b': r += '\b'; break;
                case 'f': r += '\f'; break;
                case 'n': r += '\n'; break;
                case 'r': r += '\r'; break;
                case 't': r += '\t'; break;
                case 'u': {
                    if (i_ + 4 > s_.size()) return std::nullopt;
                    unsigned v = 0;
                    for (int k = 0; k < 4; ++k) {
                        const char h = s_[i_++];
                        v <<= 4;
                        if (h >= '0' && h <= '9') v |= unsigned(h - '0');
                        else if (h >= 'a' && h <= 'f') v |= unsigned(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F') v |= unsigned(h - 'A' + 10);
                        else return std::nullopt;
                    }
                    // Surrogates are not paired up: the trace never writes them.
                    if (v < 0x80) {
                        r += static_cast<char>(v);
                    } else if (v < 0x800) {
                        r += static_cast<char>(0xC0 | (v >> 6));
                        r += static_cast<char>(0x80 | (v & 0x3F));
                    } else {
                        r += static_cast<char>(0xE0 | (v >> 12));
                        r += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
                        r += static_cast<char>(0x80 | (v & 0x3F));
                    }
                    break;
                }
                default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<double> numero() {
        brancos();
        const std::size_t inicio = i_;
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                                  s_[i_] == '+' || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E'))
            ++i_;
        if (i_ == inicio) return std::nullopt;
        const std::string t(s_.substr(inicio, i_ - inicio));
        char* fim = nullptr;
        const double v = std::strtod(t.c_str(), &fim);
        if (fim != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    }

    bool literal() {
        brancos();
        for (std::string_view l : {"true", "false", "null"}) {
            if (s_.substr(i_, l.size()) == l) {
                i_ += l.size();
                return true;
            }
        }
        return false;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

std::string corEmTexto(std::uint32_t argb) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(argb));
    return b;
}

std::optional<std::uint32_t> corDeTexto(std::string_view texto) { return comum::hexadecimal(texto, 8); }

std::string escreverEvento(const Evento& e) {
    std::string s = "{\"t\":";
    escreverNumero(s, e.t, 1);
    s += ",\"tipo\":";
    escreverTexto(s, e.tipo);
    if (e.barra >= 0) {
        s += ",\"barra\":";
        s += std::to_string(e.barra);
    }
    if (!e.elemento.empty()) {
        s += ",\"elemento\":";
        escreverTexto(s, e.elemento);
    }
    if (e.cor) {
        s += ",\"cor\":";
        escreverTexto(s, corEmTexto(*e.cor));
    }
    if (!e.tema.empty()) {
        s += ",\"tema\":";
        escreverTexto(s, e.tema);
    }
    if (!e.texto.empty()) {
        s += ",\"texto\":";
        escreverTexto(s, e.texto);
    }
    if (e.epoca) {
        s += ",\"epoca\":";
        escreverNumero(s, *e.epoca, 0);
    }
    if (e.processo) {
        s += ",\"processo\":";
        s += std::to_string(*e.processo);
    }
    s += '}';
    return s;
}

std::optional<Evento> lerEvento(std::string_view linha) {
    Leitor l(linha);
    if (!l.caractere('{')) return std::nullopt;
    Evento e;
    bool temT = false, temTipo = false;
    if (!l.caractere('}')) {
        do {
            auto chave = l.texto();
            if (!chave || !l.caractere(':')) return std::nullopt;
            const char p = l.proximo();
            if (p == '"') {
                auto v = l.texto();
                if (!v) return std::nullopt;
                if (*chave == "tipo") {
                    e.tipo = *v;
                    temTipo = true;
                } else if (*chave == "elemento") {
                    e.elemento = *v;
                } else if (*chave == "cor") {
                    e.cor = corDeTexto(*v);
                    if (!e.cor) return std::nullopt;
                } else if (*chave == "tema") {
                    e.tema = *v;
                } else if (*chave == "texto") {
                    e.texto = *v;
                }
            } else if (p == '{' || p == '[') {
                return std::nullopt;
            } else if (l.literal()) {
                // true, false, null: nothing of ours
            } else {
                auto v = l.numero();
                if (!v) return std::nullopt;
                if (*chave == "t") {
                    e.t = *v;
                    temT = true;
                } else if (*chave == "barra") {
                    if (*v < 0 || *v > 1e6 || *v != std::floor(*v)) return std::nullopt;
                    e.barra = static_cast<int>(*v);
                } else if (*chave == "epoca") {
                    e.epoca = *v;
                } else if (*chave == "processo") {
                    if (*v < 0 || *v > 4294967295.0 || *v != std::floor(*v)) return std::nullopt;
                    e.processo = static_cast<std::uint32_t>(*v);
                }
            }
        } while (l.caractere(','));
        if (!l.caractere('}')) return std::nullopt;
    }
    if (!l.fim() || !temT || !temTipo) return std::nullopt;
    return e;
}

Rastro lerRastro(std::istream& entrada) {
    Rastro r;
    std::string linha;
    while (std::getline(entrada, linha)) {
        if (linha.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (auto e = lerEvento(linha))
            r.eventos.push_back(std::move(*e));
        else
            ++r.invalidas;
    }
    return r;
}

}  // namespace linhadotempo
