#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "programs/linha-do-tempo/rastro.h"
#include "programs/linha-do-tempo/svg.h"
#include "tests/apoio/apoio.h"

using namespace linhadotempo;

namespace {

TEST(Rastro, LeOExemploEVoltaAEscreveLo) {
    const std::string linha =
        R"({"t":812.4,"tipo":"cor","barra":0,"elemento":"BackgroundFill","cor":"FF0078D7"})";
    const auto e = lerEvento(linha);
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(812.4, e->t);
    EXPECT_EQ("cor", e->tipo);
    EXPECT_EQ(0, e->barra);
    EXPECT_EQ("BackgroundFill", e->elemento);
    EXPECT_EQ(std::optional<std::uint32_t>(0xFF0078D7u), e->cor);
    EXPECT_EQ(linha, escreverEvento(*e));
}

TEST(Rastro, EscritaELeituraSaoInversas) {
    Evento e;
    e.t = 0.05;
    e.tipo = "comando";
    e.texto = "A: cor \"0078d7\"\\ fim\n\x01";
    e.epoca = 1700000000123.0;
    e.processo = 4294967295u;
    e.tema = "Dark";
    const std::string s = escreverEvento(e);
    EXPECT_EQ(std::string::npos, s.find('\n')) << s;
    const auto r = lerEvento(s);
    ASSERT_TRUE(r) << s;
    EXPECT_DOUBLE_EQ(0.1, r->t);  // one decimal is kept
    EXPECT_EQ(e.texto, r->texto);
    EXPECT_EQ(e.tema, r->tema);
    EXPECT_EQ(-1, r->barra);
    EXPECT_EQ(std::nullopt, r->cor);
    EXPECT_EQ(e.epoca, r->epoca);
    EXPECT_EQ(e.processo, r->processo);
}

TEST(Rastro, LinhasQueNaoSaoEventos) {
    const char* linhas[] = {
        R"({"tipo":"cor"})",                         // no t
        R"({"t":1})",                                // no tipo
        R"({"t":"1","tipo":"cor"})",                 // t not a number
        R"({"t":1,"tipo":"cor","cor":"FF0078"})",    // colour of six digits
        R"({"t":1,"tipo":"cor","cor":"GG0078D7"})",
        R"({"t":1,"tipo":"cor","barra":-1})",
        R"({"t":1,"tipo":"cor","barra":0.5})",
        R"({"t":0,"tipo":"inicio","processo":4294967296})",
        R"({"t":1,"tipo":"cor"} lixo)",
        R"({"t":1,"tipo":"cor")",
        R"({"t":1,"tipo":"c\qr"})",
        R"([1,2])",
        "nada",
        R"({"t":1,"tipo":"cor","barra":"0"})",  // a known field of the wrong type
        R"({"t":1,"tipo":"cor","elemento":7})",
        R"({"t":1,"tipo":"cor","pincel":1})",
    };
    for (const char* l : linhas) EXPECT_FALSE(lerEvento(l)) << l;
    // Unknown fields and literals are skipped; escapes are decoded.
    const auto e = lerEvento(R"( { "outro" : true , "t" : 3e2 , "tipo" : "tema", "tema":"Li\u0067ht", "z":null } )");
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(300, e->t);
    EXPECT_EQ("Light", e->tema);
}

// Unknown fields may nest, names may be escaped non-ASCII: read back all the same.
TEST(Rastro, CampoAninhadoENomeEscapadoSaoLidos) {
    const auto e = lerEvento(
        R"({"t":7.5,"tipo":"adicionado","barra":2,"extra":{"a":[1,{"b":null}]},"elemento":"Fund\u00e3o \u2014 barra","cor":"FF102030"})");
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(7.5, e->t);
    EXPECT_EQ(2, e->barra);
    EXPECT_EQ("Fund\xc3\xa3o \xe2\x80\x94 barra", e->elemento);
    EXPECT_EQ(std::optional<std::uint32_t>(0xFF102030u), e->cor);
    // Written again as UTF-8, and read back the same.
    const auto de_novo = lerEvento(escreverEvento(*e));
    ASSERT_TRUE(de_novo);
    EXPECT_EQ(e->elemento, de_novo->elemento);
}

// Text that is not UTF-8 (a client may send any bytes) is still written as one valid line.
TEST(Rastro, TextoQueNaoEUtf8VaiSubstituido) {
    Evento e;
    e.t = 1;
    e.tipo = "comando";
    e.texto = "cor \xff\xfe";
    const auto r = lerEvento(escreverEvento(e));
    ASSERT_TRUE(r) << escreverEvento(e);
    EXPECT_EQ("cor \xef\xbf\xbd\xef\xbf\xbd", r->texto);
}

TEST(Rastro, LerRastroContaAsIlegiveisESaltaAsVazias) {
    std::istringstream in("{\"t\":0,\"tipo\":\"inicio\",\"epoca\":1000}\r\n\n"
                          "lixo\n"
                          "{\"t\":5,\"tipo\":\"cor\",\"barra\":1,\"elemento\":\"BackgroundFill\",\"cor\":\"FF000000\"}");
    const Rastro r = lerRastro(in);
    ASSERT_EQ(2u, r.eventos.size());
    EXPECT_EQ(1u, r.invalidas);
    EXPECT_EQ(std::vector<std::size_t>{3}, r.linhasInvalidas);
    EXPECT_EQ("inicio", r.eventos[0].tipo);
    EXPECT_EQ(std::optional<double>(1000), r.eventos[0].epoca);
    EXPECT_EQ(1, r.eventos[1].barra);
}

Evento ev(double t, const char* tipo, int barra, const char* elemento, std::optional<std::uint32_t> cor,
          const char* tema = "", const char* texto = "") {
    Evento e;
    e.t = t;
    e.tipo = tipo;
    e.barra = barra;
    e.elemento = elemento;
    e.cor = cor;
    e.tema = tema;
    e.texto = texto;
    return e;
}

std::vector<Evento> pequenoRastro() {
    return {
        ev(0, "inicio", -1, "", {}),
        ev(10, "adicionado", 1, "Taskbar.TaskbarFrame", {}, "Default"),
        ev(10, "adicionado", 0, "Taskbar.TaskbarFrame", {}, "Default"),
        ev(11, "adicionado", 0, "BackgroundFill", 0xFF202020u),
        ev(500, "comando", -1, "", {}, "", "A: cor 0078d7"),
        ev(516, "preenchimento", 0, "BackgroundFill", 0xFF202020u),
        ev(532, "cor", 0, "BackgroundFill", 0xFF202020u),  // same colour: merged
        ev(548, "cor", 0, "BackgroundFill", 0xFF103050u),
        ev(548, "tema", 0, "Taskbar.TaskbarFrame", {}, "Dark"),
        ev(1316, "cor", 0, "BackgroundFill", 0xFF0078D7u),
        ev(1316, "tema", 0, "Taskbar.TaskbarFrame", {}, "Dark"),  // same theme: merged
        ev(2000, "cor", 0, "BackgroundFill", 0x80FF8000u),
        ev(1200, "cor", 1, "BackgroundFill", 0xFF0078D7u),  // out of order in the file
    };
}

TEST(LinhaDoTempo, FaixasPorBarraComTrocasJuntas) {
    const auto f = faixasDoRastro(pequenoRastro());
    ASSERT_EQ(4u, f.size());
    EXPECT_EQ(Faixa::Cor, f[0].tipo);
    EXPECT_EQ(0, f[0].barra);
    EXPECT_EQ("BackgroundFill", f[0].elemento);
    ASSERT_EQ(4u, f[0].trocas.size());
    const std::uint32_t cores[] = {0xFF202020u, 0xFF103050u, 0xFF0078D7u, 0x80FF8000u};
    const double tempos[] = {11, 548, 1316, 2000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cores[i], f[0].trocas[i].cor) << i;
        EXPECT_EQ(tempos[i], f[0].trocas[i].t) << i;
    }
    EXPECT_EQ(Faixa::Tema, f[1].tipo);
    EXPECT_EQ(0, f[1].barra);
    ASSERT_EQ(2u, f[1].trocas.size());
    EXPECT_EQ("Default", f[1].trocas[0].tema);
    EXPECT_EQ("Dark", f[1].trocas[1].tema);
    EXPECT_EQ(548, f[1].trocas[1].t);
    EXPECT_EQ(Faixa::Cor, f[2].tipo);
    EXPECT_EQ(1, f[2].barra);
    EXPECT_EQ(Faixa::Tema, f[3].tipo);
    EXPECT_EQ(1, f[3].barra);
}

TEST(LinhaDoTempo, SvgDesenhaCoresTemasEComandos) {
    const std::string svg = desenharSvg(pequenoRastro());
    EXPECT_EQ(0u, svg.find("<svg ")) << svg.substr(0, 80);
    EXPECT_NE(std::string::npos, svg.rfind("</svg>"));
    // 2000 ms rounds to a 2000 ms axis over 1000 px from x = 230: 548 ms is at 504.
    EXPECT_NE(std::string::npos, svg.find("<rect x=\"504.0\" y=\"")) << svg;
    EXPECT_NE(std::string::npos, svg.find("fill=\"#103050\"")) << svg;
    EXPECT_NE(std::string::npos, svg.find("fill=\"#0078D7\"")) << svg;
    EXPECT_NE(std::string::npos, svg.find("fill=\"#FF8000\" fill-opacity=\"0.5\"")) << svg;
    EXPECT_NE(std::string::npos, svg.find(">Dark</text>")) << svg;
    EXPECT_NE(std::string::npos, svg.find(">A: cor 0078d7</text>")) << svg;
    EXPECT_NE(std::string::npos, svg.find("barra 1 · BackgroundFill")) << svg;
    // The command's dashed line stands at 500 ms.
    EXPECT_NE(std::string::npos, svg.find("<line x1=\"480.0\"")) << svg;
}

TEST(LinhaDoTempo, TextoEscapadoNoSvg) {
    std::vector<Evento> r = {ev(100, "comando", -1, "", {}, "", "<b>&\"")};
    const std::string svg = desenharSvg(r);
    EXPECT_NE(std::string::npos, svg.find("&lt;b&gt;&amp;&quot;")) << svg;
    EXPECT_EQ(std::string::npos, svg.find("<b>")) << svg;
}

// Every segment of a row begins exactly where the one before it ends, whatever the times.
TEST(LinhaDoTempo, SegmentosSeEncontramSemFresta) {
    std::vector<Evento> r = {ev(0, "inicio", -1, "", {})};
    for (int i = 0; i < 40; ++i) r.push_back(ev(3.37 + 16.73 * i, "cor", 0, "BackgroundFill", 0xFF000000u + i * 0x030201u));
    const std::string svg = desenharSvg(r);
    std::vector<std::pair<double, double>> retangulos;  // x, width of the row's segments
    for (std::size_t p = svg.find("<rect x=\""); p != std::string::npos; p = svg.find("<rect x=\"", p + 1)) {
        double x = 0, y = 0, w = 0;
        const bool segmento = svg.find("><title>", p) < svg.find("/>", p);  // the row's backdrop has none
        if (segmento && std::sscanf(svg.c_str() + p, "<rect x=\"%lf\" y=\"%lf\" width=\"%lf\"", &x, &y, &w) == 3)
            retangulos.emplace_back(x, w);
    }
    ASSERT_EQ(40u, retangulos.size()) << svg.substr(0, 2000);
    for (std::size_t i = 1; i < retangulos.size(); ++i)
        // The file writes tenths: compare in tenths.
        EXPECT_EQ(std::llround((retangulos[i - 1].first + retangulos[i - 1].second) * 10), std::llround(retangulos[i].first * 10))
            << "entre os segmentos " << i - 1 << " e " << i;
}

// Tick labels say what they mean, and the axis spans the whole run, events or not.
TEST(LinhaDoTempo, RotulosDoEixoEDuracao) {
    const std::string curto = desenharSvg(pequenoRastro());
    for (const char* r : {">0.25 s<", ">0.75 s<", ">1.5 s<", ">2 s<"}) EXPECT_NE(std::string::npos, curto.find(r)) << r;
    for (const char* r : {">0.2 s<", ">0.8 s<"}) EXPECT_EQ(std::string::npos, curto.find(r)) << r;
    const std::string parado = desenharSvg({ev(0, "inicio", -1, "", {}), ev(10000, "fim", -1, "", {})});
    EXPECT_NE(std::string::npos, parado.find("(10 s)")) << parado.substr(0, 600);
    EXPECT_NE(std::string::npos, parado.find(">10 s<"));
}

// An acrylic shape's events carry the kind, a solid one's nothing more than before; the picture
// hatches the acrylic stretches over their tint at its alpha, and a change of kind alone starts
// a new stretch.
TEST(LinhaDoTempo, AcrilicoMarcadoEAlfaSobreOXadrez) {
    Evento a = ev(500, "cor", 0, "BackgroundFill", 0xCC0078D7u);
    a.acrilico = true;
    const std::string linha = escreverEvento(a);
    EXPECT_EQ(R"({"t":500.0,"tipo":"cor","barra":0,"elemento":"BackgroundFill","cor":"CC0078D7","pincel":"acrilico"})", linha);
    ASSERT_TRUE(lerEvento(linha));
    EXPECT_TRUE(lerEvento(linha)->acrilico);
    EXPECT_EQ(std::string::npos, escreverEvento(ev(1, "cor", 0, "BackgroundFill", 0xFF0078D7u)).find("pincel"));

    Evento mesmo = a;
    mesmo.t = 600;
    std::vector<Evento> r = {ev(0, "inicio", -1, "", {}), ev(10, "adicionado", 0, "BackgroundFill", 0xFF0078D7u), a,
                             mesmo, ev(1000, "cor", 0, "BackgroundFill", 0xCC0078D7u)};
    const auto f = faixasDoRastro(r);
    ASSERT_EQ(1u, f.size());
    ASSERT_EQ(3u, f[0].trocas.size());
    EXPECT_FALSE(f[0].trocas[0].acrilico);
    EXPECT_TRUE(f[0].trocas[1].acrilico);
    EXPECT_FALSE(f[0].trocas[2].acrilico);
    EXPECT_EQ(1000, f[0].trocas[2].t);

    const std::string svg = desenharSvg(r);
    std::size_t hachuras = 0;
    for (std::size_t p = svg.find("fill=\"url(#acrilico)\"><title>"); p != std::string::npos;
         p = svg.find("fill=\"url(#acrilico)\"><title>", p + 1))
        ++hachuras;
    EXPECT_EQ(1u, hachuras) << svg;
    EXPECT_NE(std::string::npos, svg.find("<title>500.0 ms: acrílico CC0078D7</title>")) << svg;
    EXPECT_NE(std::string::npos, svg.find("fill=\"#0078D7\" fill-opacity=\"0.8\"><title>1000.0 ms: CC0078D7")) << svg;
    for (const char* t : {"meio transparente (alfa 80)", "acrílico: o que está atrás desfocado"})
        EXPECT_NE(std::string::npos, svg.find(t)) << t;
}

// A legend names what the marks mean, only those that the picture uses; a switch of the
// system theme is marked over the rows.
TEST(LinhaDoTempo, LegendaSoDoQueODesenhoUsaETrocaDoTemaDoSistema) {
    std::vector<Evento> r = pequenoRastro();
    r.push_back(ev(1500, "sistema", -1, "", {}, "Light"));
    const std::vector<Evento> simples = {ev(0, "inicio", -1, "", {}), ev(10, "adicionado", 0, "TaskbarFrame", {}, "Dark"),
                                         ev(11, "adicionado", 0, "BackgroundFill", 0xFF202020u),
                                         ev(500, "cor", 0, "BackgroundFill", 0xFF0078D7u)};
    const std::vector<Evento> transparente = {ev(0, "inicio", -1, "", {}), ev(11, "adicionado", 0, "BackgroundFill", 0u)};
    const struct {
        const char* nome;
        std::vector<Evento> rastro;
        std::vector<const char*> ha, naoHa;
    } casos[] = {
        {"pequeno",
         r,
         {"Legenda", ">cor mostrada<", ">tema Dark<", ">tema Default<", ">comando de um cliente<",
          ">o sistema muda de tema<", ">sistema: Light<", ">meio transparente (alfa 80)<"},
         {">tema Light<", ">transparente<", ">acrílico: "}},
        {"simples",
         simples,
         {">cor mostrada<", ">tema Dark<"},
         {">tema Light<", ">tema Default<", ">transparente<", ">comando de um cliente<", ">o sistema muda de tema<",
          "meio transparente", ">acrílico: "}},
        {"transparente", transparente, {">transparente<"}, {"meio transparente", ">tema Dark<"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string svg = desenharSvg(c.rastro);
        for (const char* t : c.ha) EXPECT_NE(std::string::npos, svg.find(t)) << "falta " << t;
        for (const char* t : c.naoHa) EXPECT_EQ(std::string::npos, svg.find(t)) << "sobra " << t;
    }
    // 1500 ms on the 2000 ms axis from x = 230 over 1000 px.
    EXPECT_NE(std::string::npos, desenharSvg(r).find("<line x1=\"980.0\"")) << desenharSvg(r);
}

// A label that would run past the right edge ends at its line instead.
TEST(LinhaDoTempo, RotuloNaBordaDireitaAcabaNaLinha) {
    std::vector<Evento> r = pequenoRastro();  // 2000 ms: x = 230 + t / 2
    r.push_back(ev(1990, "sistema", -1, "", {}, "Light"));
    r.push_back(ev(100, "comando", -1, "", {}, "", "A: cedo"));
    const std::string svg = desenharSvg(r);
    EXPECT_NE(std::string::npos, svg.find("x=\"1222.0\" text-anchor=\"end\" y=\"" )) << svg;
    EXPECT_NE(std::string::npos, svg.find("<text x=\"283.0\" y=")) << svg;
}

// A restarted run: a row says which host process each part of it came from.
TEST(LinhaDoTempo, ProcessoDeCadaParteDeUmReinicio) {
    Evento inicio = ev(0, "inicio", -1, "", {}), reinicio = ev(1000, "reinicio", -1, "", {});
    inicio.processo = 448;
    reinicio.processo = 580;
    const std::string svg = desenharSvg({inicio, ev(11, "adicionado", 0, "BackgroundFill", 0xFF202020u), reinicio,
                                         ev(1011, "adicionado", 0, "BackgroundFill", 0xFF202020u), ev(2000, "fim", -1, "", {})});
    for (const char* t : {">processo do anfitrião<", ">processo 448<", ">processo 580 (reinício)<",
                          "<title>1000.0 ms: processo 580 (reinício)</title>"})
        EXPECT_NE(std::string::npos, svg.find(t)) << "falta " << t << " em:\n" << svg;
    // From 1000 ms on the 2000 ms axis: x = 730.
    EXPECT_NE(std::string::npos, svg.find("<rect x=\"730.0\"")) << svg;
}

}  // namespace

namespace {

// A time that no run reaches (a corrupted byte, an overflow) is refused, naming why; the rest
// of the trace is read.
TEST(Rastro, TemposImpossiveisSaoRecusadosComOMotivo) {
    const struct {
        const char* t;
        bool aceite;
    } casos[] = {
        {"0", true},         {"812.4", true},    {"2592000000", true},  // thirty days
        {"23169E9", false},  {"1e20", false},    {"2592000001", false}, {"-5", false},
        {"1e400", false},    {"-1e400", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.t);
        std::istringstream in("{\"t\":0,\"tipo\":\"inicio\"}\n{\"t\":" + std::string(c.t) +
                              ",\"tipo\":\"cor\",\"barra\":0,\"elemento\":\"BackgroundFill\",\"cor\":\"FF000000\"}\n");
        const Rastro r = lerRastro(in);
        EXPECT_EQ(c.aceite ? 2u : 1u, r.eventos.size());
        if (c.aceite) continue;
        ASSERT_EQ(std::vector<std::size_t>{2}, r.linhasInvalidas);
        ASSERT_EQ(1u, r.motivos.size());
        // nlohmann reads an overflowing number as no number at all: then it is no event.
        EXPECT_TRUE(r.motivos[0].find("não está entre 0 e 30 dias") != std::string::npos ||
                    r.motivos[0] == "não é um evento em JSON")
            << r.motivos[0];
    }
    std::istringstream in("{\"t\":23169E9,\"tipo\":\"fim\"}\n");
    const Rastro r = lerRastro(in);
    ASSERT_EQ(1u, r.motivos.size());
    EXPECT_EQ("o tempo 2.3169e+13 ms não está entre 0 e 30 dias", r.motivos[0]);
}

// However long the span, the grid has a bounded number of ticks.
TEST(LinhaDoTempo, GradeLimitadaQualquerQueSejaADuracao) {
    for (double fim : {1000.0, 20000.0, 200000.0, 3600e3, maiorTempoMs}) {
        SCOPED_TRACE(fim);
        const std::string svg = desenharSvg({ev(0, "inicio", -1, "", {}), ev(fim, "fim", -1, "", {})});
        int marcas = 0;
        for (auto i = svg.find("stroke=\"#E0E0E0\""); i != std::string::npos; i = svg.find("stroke=\"#E0E0E0\"", i + 1))
            ++marcas;
        EXPECT_GE(marcas, 2);
        EXPECT_LE(marcas, maiorNumeroDeMarcas + 1);
        EXPECT_LT(svg.size(), 64u * 1024) << svg.size();
    }
}

// The picture takes the old one's place only once written whole: a write that fails leaves
// what was there, and no half-written file beside it.
TEST(LinhaDoTempo, EscritaPorInteiroSubstituiOuDeixaComoEstava) {
    const std::string caminho = ::testing::TempDir() + apoio::nomeUnico("linha-do-tempo-escrita-") + ".svg";
    {
        std::ofstream f(caminho, std::ios::binary);
        f << "velho";
    }
    auto ler = [](const std::string& c) {
        std::ifstream f(c, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(escreverPorInteiro(caminho, "<svg>novo</svg>"));
    EXPECT_EQ("<svg>novo</svg>", ler(caminho));
    EXPECT_FALSE(std::ifstream(caminho + ".novo").good()) << "ficou o ficheiro temporário";
    // A folder in the way of the temporary file: nothing changes.
    ASSERT_TRUE(std::filesystem::create_directory(caminho + ".novo"));
    EXPECT_FALSE(escreverPorInteiro(caminho, "<svg>outro</svg>"));
    EXPECT_EQ("<svg>novo</svg>", ler(caminho));
    std::filesystem::remove(caminho + ".novo");
    std::remove(caminho.c_str());
}

}  // namespace
