/*
 * Turns trace events into JSON lines and back. Writing leaves out fields that hold their "absent"
 * value, and reading gives that same value to fields it does not find, so both sides must agree on
 * the defaults of Evento. lerRastro feeds lerEvento line by line, and a refused line is recorded
 * with its number and reason while the reading goes on.
 */
#include "programs/linha-do-tempo/rastro.h"

#include "programs/comum/texto.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace linhadotempo {

namespace {

using Json = nlohmann::ordered_json;  // fields in the order written

// A whole non-negative number no larger than `maximo`.
std::optional<double> inteiro(const Json& v, double maximo) {
    // Going through double accepts 3 and 3.0 alike and refuses 3.5 or -1. The limits used here are
    // small enough for a double to hold each whole number exactly.
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (d < 0 || d > maximo || d != std::floor(d)) return std::nullopt;
    return d;
}

}  // namespace

std::string corEmTexto(std::uint32_t argb) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(argb));
    return b;
}

std::optional<std::uint32_t> corDeTexto(std::string_view texto) { return comum::hexadecimal(texto, 8); }

std::string escreverEvento(const Evento& e) {
    Json j;
    // For example, 812.44 becomes 8124.4, rounds to 8124 and is written as 812.4.
    j["t"] = std::round(e.t * 10) / 10;  // a tenth of a millisecond
    j["tipo"] = e.tipo;
    // Bar 0 is a real one; only a negative number means none.
    if (e.barra >= 0) j["barra"] = e.barra;
    if (!e.elemento.empty()) j["elemento"] = e.elemento;
    if (e.cor) j["cor"] = corEmTexto(*e.cor);
    if (e.acrilico) j["pincel"] = "acrilico";
    if (!e.tema.empty()) j["tema"] = e.tema;
    if (!e.texto.empty()) j["texto"] = e.texto;
    if (e.epoca) j["epoca"] = static_cast<std::int64_t>(std::llround(*e.epoca));
    if (e.processo) j["processo"] = *e.processo;
    // A client's text need not be UTF-8: what is not is written as U+FFFD.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Evento> lerEvento(std::string_view linha, std::string* motivo) {
    // Set beforehand, so that each refusal without a text of its own answers this one; lerRastro
    // relies on a refused line having a reason.
    if (motivo) *motivo = "não é um evento em JSON";
    // With exceptions turned off, bad JSON comes back as a discarded value, tested next.
    const Json j = Json::parse(linha, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto t = j.find("t");
    auto tipo = j.find("tipo");
    if (t == j.end() || !t->is_number() || tipo == j.end() || !tipo->is_string()) return std::nullopt;
    Evento e;
    e.t = t->get<double>();
    if (!std::isfinite(e.t) || e.t < 0 || e.t > maiorTempoMs) {
        if (motivo) {
            char s[96];
            std::snprintf(s, sizeof s, "o tempo %g ms não está entre 0 e 30 dias", e.t);
            *motivo = s;
        }
        return std::nullopt;
    }
    e.tipo = tipo->get<std::string>();
    // Known fields must have their type; unknown ones, nested or not, are skipped.
    auto texto = [&](const char* nome, std::string& campo) {
        // An absent field is fine and leaves `campo` as it was; only a present one that is not a
        // string refuses the line.
        auto v = j.find(nome);
        if (v == j.end()) return true;
        if (!v->is_string()) return false;
        campo = v->get<std::string>();
        return true;
    };
    std::string pincel;
    if (!texto("elemento", e.elemento) || !texto("tema", e.tema) || !texto("texto", e.texto) || !texto("pincel", pincel))
        return std::nullopt;
    e.acrilico = pincel == "acrilico";
    if (auto v = j.find("cor"); v != j.end()) {
        if (!v->is_string()) return std::nullopt;
        // Exactly eight digits are needed: "0078D7", without its alpha, refuses the whole line.
        e.cor = corDeTexto(v->get<std::string>());
        if (!e.cor) return std::nullopt;
    }
    if (auto v = j.find("barra"); v != j.end()) {
        auto n = inteiro(*v, 1e6);
        if (!n) return std::nullopt;
        e.barra = static_cast<int>(*n);
    }
    if (auto v = j.find("epoca"); v != j.end()) {
        if (!v->is_number()) return std::nullopt;
        e.epoca = v->get<double>();
    }
    if (auto v = j.find("processo"); v != j.end()) {
        // The limit is the largest 32-bit value, so the cast below cannot overflow.
        auto n = inteiro(*v, 4294967295.0);
        if (!n) return std::nullopt;
        e.processo = static_cast<std::uint32_t>(*n);
    }
    return e;
}

Rastro lerRastro(std::istream& entrada) {
    Rastro r;
    std::string linha;
    std::size_t numero = 0;
    while (std::getline(entrada, linha)) {
        // Counted before blank lines are skipped, so that the numbers match those an editor shows.
        ++numero;
        if (linha.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string motivo;
        if (auto e = lerEvento(linha, &motivo)) {
            r.eventos.push_back(std::move(*e));
        } else {
            ++r.invalidas;
            r.linhasInvalidas.push_back(numero);
            r.motivos.push_back(std::move(motivo));
        }
    }
    return r;
}

}  // namespace linhadotempo
