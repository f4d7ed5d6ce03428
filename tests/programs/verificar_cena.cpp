// Checks what the scene (scripts/cena.sh) left: the trace of the simulated taskbar and the
// component's log. Paths come from the environment (set by cena_test.sh):
//   ULO_CENA_RASTRO    the trace
//   ULO_CENA_REGISTRO  registro.txt
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "programs/linha-do-tempo/rastro.h"

using namespace linhadotempo;

namespace {

std::string variavel(const char* nome) {
    const char* v = std::getenv(nome);
    return v ? v : "";
}

const Rastro& rastro() {
    static const Rastro r = [] {
        std::ifstream f(variavel("ULO_CENA_RASTRO"), std::ios::binary);
        return lerRastro(f);
    }();
    return r;
}

std::string hex(std::uint32_t c) { return corEmTexto(c); }

std::vector<int> barras() {
    std::vector<int> r;
    for (const Evento& e : rastro().eventos)
        if (e.barra >= 0 && (r.empty() || r.back() < e.barra)) r.push_back(e.barra);
    return r;
}

// Consecutive equal values merged.
template <class T>
std::vector<T> semRepetidos(const std::vector<T>& v) {
    std::vector<T> r;
    for (const T& x : v)
        if (r.empty() || r.back() != x) r.push_back(x);
    return r;
}

template <class T>
std::string juntar(const std::vector<T>& v) {
    std::ostringstream s;
    for (const T& x : v) s << x << " ";
    return s.str();
}

double tempoDoComando(const std::string& texto) {
    for (const Evento& e : rastro().eventos)
        if (e.tipo == "comando" && e.texto == texto) return e.t;
    ADD_FAILURE() << "comando em falta: " << texto;
    return 0;
}

// "dd/mm hh:mm:ss.mmm" (the log's prefix) as "mm/dd hh:mm:ss.mmm", which sorts by time.
std::string ordenavel(const std::string& prefixo) { return prefixo.substr(3, 2) + "/" + prefixo.substr(0, 2) + prefixo.substr(5); }

// Milliseconds since 1970 as the log's local time, in the sortable form; a second early,
// for the rounding of the two clocks.
std::string horaLocal(double epocaMs) {
    const ULONGLONG v = ULONGLONG((epocaMs - 1000.0) * 10000.0) + 116444736000000000ULL;
    FILETIME utc{DWORD(v), DWORD(v >> 32)}, local{};
    SYSTEMTIME st{};
    FileTimeToLocalFileTime(&utc, &local);
    FileTimeToSystemTime(&local, &st);
    char b[32];
    std::snprintf(b, sizeof b, "%02u/%02u %02u:%02u:%02u.%03u", st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                  st.wMilliseconds);
    return b;
}

TEST(Cena, RastroLegivelComInicio) {
    ASSERT_FALSE(variavel("ULO_CENA_RASTRO").empty()) << "ULO_CENA_RASTRO não definida";
    ASSERT_FALSE(rastro().eventos.empty());
    EXPECT_EQ(0u, rastro().invalidas);
    EXPECT_EQ("inicio", rastro().eventos[0].tipo);
    EXPECT_TRUE(rastro().eventos[0].processo);
    EXPECT_EQ(std::vector<int>({0, 1}), barras());
}

TEST(Cena, ComandosPelaOrdem) {
    std::vector<std::string> comandos;
    double antes = -1;
    for (const Evento& e : rastro().eventos) {
        if (e.tipo != "comando") continue;
        comandos.push_back(e.texto);
        EXPECT_LT(antes, e.t) << e.texto;
        antes = e.t;
    }
    EXPECT_EQ("ulo-anexar --manter A: cor 0078d7 B: cor ff8000 B: normal B: cor 0078d780 B: acrilico 0078d7cc "
              "B: normal outra vez a barra reinicia o sistema muda para o tema claro A: sai B: sai ",
              juntar(comandos));
}

// The hosts of the scene: the first and the one of the restart, each with its process id.
std::vector<const Evento*> inicios() {
    std::vector<const Evento*> r;
    for (const Evento& e : rastro().eventos)
        if (e.tipo == "inicio" || e.tipo == "reinicio") r.push_back(&e);
    return r;
}

TEST(Cena, UmReinicioDepoisDoComando) {
    const auto hosts = inicios();
    ASSERT_EQ(2u, hosts.size());
    ASSERT_TRUE(hosts[0]->processo && hosts[1]->processo);
    EXPECT_NE(*hosts[0]->processo, *hosts[1]->processo);
    EXPECT_LT(tempoDoComando("a barra reinicia"), hosts[1]->t);
    EXPECT_LT(hosts[1]->t, tempoDoComando("A: sai"));
}

// The system switches to its light theme once, after the restart, while A holds its colour.
const Evento* trocaDoSistema() {
    for (const Evento& e : rastro().eventos)
        if (e.tipo == "sistema") return &e;
    return nullptr;
}

TEST(Cena, OSistemaMudaDeTemaUmaVez) {
    const Evento* s = trocaDoSistema();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ("Light", s->tema);
    EXPECT_LT(inicios().back()->t, s->t);
    EXPECT_LT(tempoDoComando("o sistema muda para o tema claro"), s->t + 1);
    EXPECT_LT(s->t, tempoDoComando("A: sai"));
}

// Every rectangle goes to A's colour, to B's, back to A's and then to its own fill, easing
// between them; the winner's colour appears only after its command. A's colour holds through
// the switch of the system theme, and the own fill that comes back is the light theme's.
TEST(Cena, CoresDeCadaRetangulo) {
    const std::uint32_t a = 0xFF0078D7, b = 0xFFFF8000, proprio = 0xFFF3F3F3;
    const Evento* troca = trocaDoSistema();
    ASSERT_NE(nullptr, troca);
    const double tB = tempoDoComando("B: cor ff8000"), tNormal = tempoDoComando("B: normal"),
                 tSai = tempoDoComando("A: sai");
    for (int barra : barras()) {
        for (const char* nome : {"BackgroundFill", "BackgroundStroke"}) {
            SCOPED_TRACE("barra " + std::to_string(barra) + " " + nome);
            std::vector<std::string> alvos;
            std::vector<std::uint32_t> todas;
            const Evento* ultimo = nullptr;
            double primeiroB = -1, voltaA = -1, depoisDoReinicio = -1;
            const double tReinicio = inicios().back()->t;
            for (const Evento& e : rastro().eventos) {
                if (e.barra != barra || e.elemento != nome || !e.cor) continue;
                if (e.tipo == "cor" || e.tipo == "preenchimento") {
                    todas.push_back(*e.cor);
                    ultimo = &e;
                }
                if (e.tipo != "cor") continue;
                if (*e.cor == a || *e.cor == b) alvos.push_back(hex(*e.cor));
                if (*e.cor == b && primeiroB < 0) primeiroB = e.t;
                if (*e.cor == a && primeiroB >= 0 && voltaA < 0) voltaA = e.t;
                if (*e.cor == a && e.t > tReinicio && depoisDoReinicio < 0) depoisDoReinicio = e.t;
                if (e.t > troca->t && e.t < tSai) ADD_FAILURE() << "mudou com o tema do sistema: " << hex(*e.cor) << " em " << e.t;
            }
            // The new host's rectangle gets A's colour again, from A's reconnection.
            EXPECT_LT(tReinicio, depoisDoReinicio);
            EXPECT_LT(depoisDoReinicio, tSai);
            EXPECT_EQ("FF0078D7 FFFF8000 FF0078D7 ", juntar(semRepetidos(alvos)));
            EXPECT_LT(tB, primeiroB);
            EXPECT_LT(tNormal, voltaA);
            ASSERT_NE(nullptr, ultimo);
            EXPECT_EQ("preenchimento", ultimo->tipo) << "a última mudança não devolveu o preenchimento";
            EXPECT_EQ(hex(proprio), hex(*ultimo->cor));
            EXPECT_LT(tSai, ultimo->t);
            // An ease of 800 ms at 60 frames a second passes through many colours.
            EXPECT_LT(20u, semRepetidos(todas).size()) << juntar(semRepetidos(todas));
            // The last return eases all the way to the light fill that comes back: every channel
            // moves one way only, and its last frame already shows that fill, so giving it back
            // shows no jump.
            std::vector<std::uint32_t> retorno;
            for (const Evento& e : rastro().eventos)
                if (e.barra == barra && e.elemento == nome && e.tipo == "cor" && e.cor && e.t > tSai && e.t <= ultimo->t)
                    retorno.push_back(*e.cor);
            ASSERT_LT(2u, retorno.size()) << "a volta sem quadros";
            EXPECT_EQ(hex(proprio), hex(retorno.back())) << "o último quadro da volta: " << juntar(semRepetidos(retorno));
            for (int deslocamento : {16, 8, 0}) {
                auto canal = [deslocamento](std::uint32_t c) { return int((c >> deslocamento) & 0xFF); };
                const int sentido = canal(proprio) - canal(retorno.front());
                for (std::size_t i = 1; i < retorno.size(); ++i)
                    EXPECT_LE(0, sentido * (canal(retorno[i]) - canal(retorno[i - 1])))
                        << "o canal de bit " << deslocamento << " volta atrás: " << hex(retorno[i - 1]) << " -> " << hex(retorno[i]);
            }
        }
    }
}

// B's half-transparent blue, then acrylic, then A's opaque blue again: each look arrives as
// its kind of brush after its command, and the change of brush starts at the colour shown
// just before it (no jump); the frames stay Dark all along (alpha 80 and CC decide like opaque).
TEST(Cena, TranslucidoDepoisAcrilicoDepoisDeVolta) {
    const double tMeio = tempoDoComando("B: cor 0078d780"), tAcrilico = tempoDoComando("B: acrilico 0078d7cc"),
                 tVolta = tempoDoComando("B: normal outra vez"), tReinicio = tempoDoComando("a barra reinicia");
    for (int barra : barras()) {
        for (const char* nome : {"BackgroundFill", "BackgroundStroke"}) {
            SCOPED_TRACE("barra " + std::to_string(barra) + " " + nome);
            double meio = -1, acrilico = -1, volta = -1;
            std::optional<std::uint32_t> antes;
            std::string saltos;
            for (const Evento& e : rastro().eventos) {
                if (e.barra != barra || e.elemento != nome || !e.cor || (e.tipo != "cor" && e.tipo != "preenchimento"))
                    continue;
                if (e.t > tMeio && e.t < tReinicio) {
                    if (*e.cor == 0x800078D7u && !e.acrilico && meio < 0) meio = e.t;
                    if (*e.cor == 0xCC0078D7u && e.acrilico && acrilico < 0) acrilico = e.t;
                    if (*e.cor == 0xFF0078D7u && !e.acrilico && e.t > tVolta && volta < 0) volta = e.t;
                    // A new brush put in shows what the one before it showed.
                    if (e.tipo == "preenchimento" && antes && *antes != *e.cor) saltos += hex(*antes) + "->" + hex(*e.cor) + " ";
                }
                antes = *e.cor;
            }
            EXPECT_LT(tMeio, meio);
            EXPECT_LT(meio, tAcrilico);
            EXPECT_LT(tAcrilico, acrilico);
            EXPECT_LT(acrilico, tVolta);
            EXPECT_LT(tVolta, volta);
            EXPECT_LT(volta, tReinicio);
            EXPECT_EQ("", saltos);
        }
        for (const char* nome : {"TaskbarFrame", "SystemTrayFrame"})
            for (const Evento& e : rastro().eventos)
                if (e.barra == barra && e.elemento == nome && e.tipo == "tema" && e.t > tMeio && e.t < tReinicio)
                    ADD_FAILURE() << nome << " mudou de tema para " << e.tema << " em " << e.t;
    }
}

// The theme in force while each colour holds: 0078D7 wants Dark, FF8000 Light, and with
// nothing painted the frames get back the theme they had. While colours move, taskbars on
// different UI threads cross the threshold a frame apart, so the theme may flip more than
// once around a crossing: what holds is checked just before the next command.
TEST(Cena, TemaSegueACorEVoltaAoDaBarra) {
    const double tB = tempoDoComando("B: cor ff8000"), tNormal = tempoDoComando("B: normal"),
                 tSai = tempoDoComando("A: sai");
    double primeiroLaranja = -1;
    for (const Evento& e : rastro().eventos)
        if (e.tipo == "cor" && e.cor == 0xFFFF8000u && primeiroLaranja < 0) primeiroLaranja = e.t;
    for (int barra : barras()) {
        for (const char* nome : {"TaskbarFrame", "SystemTrayFrame"}) {
            SCOPED_TRACE("barra " + std::to_string(barra) + " " + nome);
            std::vector<std::pair<double, std::string>> temas;
            for (const Evento& e : rastro().eventos)
                if (e.barra == barra && e.elemento == nome && (e.tipo == "tema" || e.tipo == "adicionado"))
                    temas.emplace_back(e.t, e.tema);
            auto emVigor = [&](double t) {
                std::string r = "(nenhum)";
                for (const auto& [quando, tema] : temas)
                    if (quando <= t) r = tema;
                return r;
            };
            ASSERT_FALSE(temas.empty());
            // The frames' own theme comes from a theme resource: Dark with the system's dark theme,
            // Light once the system has switched and nothing is painted any more.
            EXPECT_EQ("Dark", temas.front().second);
            EXPECT_EQ("Dark", emVigor(tB));
            EXPECT_EQ("Light", emVigor(tNormal));
            EXPECT_EQ("Dark", emVigor(tSai));
            EXPECT_EQ("Light", temas.back().second);
            EXPECT_LT(tSai, temas.back().first);
            // The theme follows the colour as it moves, not only once it arrives.
            double primeiroClaro = -1;
            for (const auto& [quando, tema] : temas)
                if (tema == "Light" && primeiroClaro < 0) primeiroClaro = quando;
            EXPECT_LT(tB, primeiroClaro);
            EXPECT_LT(primeiroClaro, primeiroLaranja);
        }
    }
}

// The log lines of one host of the scene, without their prefix.
std::vector<std::string> linhasDoProcesso(std::uint32_t processo) {
    std::vector<std::string> nossas;
    std::ifstream f(variavel("ULO_CENA_REGISTRO"), std::ios::binary);
    EXPECT_TRUE(f) << "sem " << variavel("ULO_CENA_REGISTRO");
    // Process ids come round again when the prefix's server restarts, so the lines of the
    // scene's host are those with its id written since it started (the log's local time
    // has no year: a scene across New Year's Eve would be misread).
    const std::string desde = horaLocal(*rastro().eventos[0].epoca);
    const std::string marca = "[" + std::to_string(processo) + "] ";
    std::string linha;
    while (std::getline(f, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (linha.rfind("\xEF\xBB\xBF", 0) == 0) linha.erase(0, 3);
        const auto p = linha.find(marca);
        if (p == std::string::npos || linha.size() < 18 || ordenavel(linha.substr(0, 18)) < desde) continue;
        nossas.push_back(linha.substr(p + marca.size()));
    }
    return nossas;
}

// Each host's component started once and found both taskbars; the clients left from the
// second host (the first one's connections ended with its process, which logs nothing). The
// controller, checking who serves the pipe after each attach, is a client of each host too.
TEST(Cena, RegistroDeCadaProcesso) {
    ASSERT_FALSE(variavel("ULO_CENA_REGISTRO").empty()) << "ULO_CENA_REGISTRO não definida";
    ASSERT_FALSE(rastro().eventos.empty());
    ASSERT_TRUE(rastro().eventos[0].epoca);
    const auto hosts = inicios();
    ASSERT_EQ(2u, hosts.size());
    for (std::size_t h = 0; h < hosts.size(); ++h) {
    SCOPED_TRACE("processo " + std::to_string(*hosts[h]->processo));
    const std::vector<std::string> nossas = linhasDoProcesso(*hosts[h]->processo);
    std::map<std::string, int> contagem;
    for (const std::string& l : nossas) {
        for (const char* inicio : {"cano aberto: \\\\.\\pipe\\ulo-barra-v1-", "vigia da árvore ligado: 0x00000000",
                                   "achei BackgroundFill na barra", "achei BackgroundStroke na barra", "tema fixo em",
                                   "Ulo desconectou (cliente "})
            if (l.rfind(inicio, 0) == 0) ++contagem[inicio];
    }
    const std::string todas = juntar(nossas);
    EXPECT_EQ(1, contagem["cano aberto: \\\\.\\pipe\\ulo-barra-v1-"]) << todas;
    EXPECT_EQ(1, contagem["vigia da árvore ligado: 0x00000000"]) << todas;
    EXPECT_EQ(2, contagem["achei BackgroundFill na barra"]) << todas;
    EXPECT_EQ(2, contagem["achei BackgroundStroke na barra"]) << todas;
    EXPECT_EQ(4, contagem["tema fixo em"]) << todas;  // two frames on each of two taskbars
    EXPECT_EQ(h == 0 ? 1 : 3, contagem["Ulo desconectou (cliente "]) << todas;
    }
}

}  // namespace
