// The whole road: a client process writes to the real pipe, the library loaded by the
// simulated host paints the stand-in's taskbar rectangles on their UI threads and makes
// the frames' theme follow; the log records it all.
#include <gtest/gtest.h>

#include <sstream>

#include "programs/anfitriao/anfitriao.h"
#include "tests/dll/ajuda_win.h"
#include "tests/dll/processo_win.h"

using namespace std::chrono_literals;
using standin::Color;
using standin::ElementTheme;

namespace {

constexpr Color azul{255, 0x00, 0x78, 0xD7};     // dark: frames Dark
constexpr Color dourado{255, 0xFF, 0xD7, 0x00};  // light: frames Light
constexpr Color verde{255, 0x10, 0x7C, 0x10};    // dark
constexpr Color original{255, 0x20, 0x20, 0x20};

std::string texto(Color c) {
    std::ostringstream s;
    s << std::hex << "A" << int(c.A) << " R" << int(c.R) << " G" << int(c.G) << " B" << int(c.B);
    return s.str();
}

std::vector<IInspectable*> retangulos(const Anfitriao& a) {
    std::vector<IInspectable*> r;
    for (auto& b : a.barras()) {
        r.push_back(b.preenchimento.get());
        r.push_back(b.contorno.get());
    }
    return r;
}

bool mesmo(IUnknown* x, IUnknown* y) {
    Com<IUnknown> ux, uy;
    if (x) x->QueryInterface(IID_IUnknown, ux.putVoid());
    if (y) y->QueryInterface(IID_IUnknown, uy.putVoid());
    return ux.get() == uy.get();
}

// Every rectangle shows `cor` exactly through a brush of the kind asked for that is not the
// host's (an acrylic one over the host's backdrop, tinted, with the colour as its fallback),
// and every frame (taskbar and tray) has the theme the colour calls for.
::testing::AssertionResult pintado(const Anfitriao& a, Color cor, ElementTheme tema,
                                   standin::TipoDoPincel tipo = standin::TipoDoPincel::Solido) {
    int i = 0;
    for (IInspectable* r : retangulos(a)) {
        Com<xaml::IBrush> p = standin::preenchimentoDe(r);
        if (!p) return ::testing::AssertionFailure() << "retângulo " << i << " sem preenchimento";
        if (mesmo(p.get(), a.pincelOriginal(i / 2, i % 2).get()))
            return ::testing::AssertionFailure() << "retângulo " << i << " com o pincel do anfitrião";
        if (standin::tipoDoPincel(p.get()) != tipo)
            return ::testing::AssertionFailure() << "retângulo " << i << ": pincel do tipo " << int(standin::tipoDoPincel(p.get()));
        Color c = standin::corDoPincel(p.get());
        if (!(c == cor)) return ::testing::AssertionFailure() << "retângulo " << i << ": " << texto(c) << ", esperado " << texto(cor);
        standin::Acrilico ac{xaml::AcrylicBackgroundSource::Backdrop, {}, -1, {}};
        if (tipo == standin::TipoDoPincel::Acrilico &&
            !(standin::lerAcrilico(p.get(), ac) && ac.fonte == xaml::AcrylicBackgroundSource::HostBackdrop &&
              ac.tinta == Color{255, cor.R, cor.G, cor.B} && ac.opacidadeDaTinta == cor.A / 255.0 && ac.reserva == cor))
            return ::testing::AssertionFailure() << "retângulo " << i << ": fonte " << int(ac.fonte) << ", tinta " << texto(ac.tinta)
                                                 << ", opacidade " << ac.opacidadeDaTinta << ", reserva " << texto(ac.reserva);
        ++i;
    }
    for (auto& b : a.barras()) {
        for (IInspectable* f : {b.frame.get(), b.bandeja.get()}) {
            ElementTheme t = standin::temaDe(f);
            if (t != tema) return ::testing::AssertionFailure() << "tema " << int(t) << ", esperado " << int(tema);
        }
    }
    return ::testing::AssertionSuccess();
}

// Every rectangle has the host's own brush back, unchanged (showing `deles`), and the
// frames their own theme.
::testing::AssertionResult normal(const Anfitriao& a, Color deles = original) {
    int i = 0;
    for (IInspectable* r : retangulos(a)) {
        Com<xaml::IBrush> p = standin::preenchimentoDe(r);
        Com<xaml::IBrush> dele = a.pincelOriginal(i / 2, i % 2);
        if (!mesmo(p.get(), dele.get())) return ::testing::AssertionFailure() << "retângulo " << i << " sem o seu pincel";
        if (dele) {
            Color c = standin::corDoPincel(dele.get());
            if (!(c == deles)) return ::testing::AssertionFailure() << "pincel do anfitrião mudou: " << texto(c);
        }
        ++i;
    }
    for (auto& b : a.barras()) {
        for (IInspectable* f : {b.frame.get(), b.bandeja.get()}) {
            if (standin::temaDe(f) != ElementTheme::Default)
                return ::testing::AssertionFailure() << "tema " << int(standin::temaDe(f)) << " ficou";
        }
    }
    return ::testing::AssertionSuccess();
}

template <class F>
::testing::AssertionResult ate(F&& f, std::chrono::milliseconds limite = 10s) {
    ::testing::AssertionResult r = ::testing::AssertionFailure();
    ajuda::esperarAte([&] { return bool(r = f()); }, limite);
    return r;
}

std::wstring desconectou(std::uint64_t id) {
    return L"Ulo desconectou (cliente " + std::to_wstring(id) + L") \u2014 barra volta ao normal";
}

class Ponta : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ajuda::apagarPastaDoRegistro();
    }
    std::unique_ptr<Anfitriao> anexado(bool comRegistro = true) {
        OpcoesDoAnfitriao o;
        o.criarPastaDoRegistro = comRegistro;
        auto a = std::make_unique<Anfitriao>(o);
        HRESULT hr = a->anexar();
        EXPECT_EQ(hr, S_OK) << std::hex << hr;
        // The watcher is registered from a thread of its own: wait until it has found the pieces.
        EXPECT_TRUE(ajuda::esperarAte([] { return standin::observadores() == 1; }));
        return a;
    }
};

}  // namespace

TEST_F(Ponta, UmaCorChegaATodosOsRetangulosEVolta) {
    auto a = anexado();
    ASSERT_TRUE(normal(*a));
    ProcessoCliente c(L"roteiro");
    ASSERT_TRUE(c.iniciado());
    ASSERT_EQ(c.pedir("abrir"), "ok");

    ASSERT_EQ(c.pedir("w cor 0078d7"), "ok");
    EXPECT_TRUE(ate([&] { return pintado(*a, azul, ElementTheme::Dark); }));
    ASSERT_EQ(c.pedir("w normal"), "ok");
    EXPECT_TRUE(ate([&] { return normal(*a); }));

    ASSERT_EQ(c.pedir("w cor FFD700"), "ok");
    EXPECT_TRUE(ate([&] { return pintado(*a, dourado, ElementTheme::Light); }));
    ASSERT_EQ(c.pedir("fechar"), "ok");  // a disconnect withdraws the request
    EXPECT_TRUE(ate([&] { return normal(*a); }));
    ASSERT_TRUE(ajuda::esperarAte([] { return ajuda::contar(ajuda::mensagensDoRegistro(), L"Ulo desconectou") == 1; }));

    auto m = ajuda::mensagensDoRegistro();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(ajuda::contar(m, L"cano aberto: " + ajuda::nomeDoCanoReal()), 1);
    EXPECT_EQ(ajuda::contar(m, L"cano aberto: "), 1);
    EXPECT_EQ(ajuda::contar(m, L"vigia da \u00e1rvore ligado: 0x00000000"), 1);
    EXPECT_EQ(ajuda::contar(m, L"achei BackgroundFill na barra ("), 2);
    EXPECT_EQ(ajuda::contar(m, L"achei BackgroundStroke na barra ("), 2);
    EXPECT_EQ(ajuda::contar(m, L"tema fixo em Taskbar.TaskbarFrame (TaskbarFrame) = 0"), 2);
    EXPECT_EQ(ajuda::contar(m, L"tema fixo em SystemTray.SystemTrayFrame (SystemTrayFrame) = 0"), 2);
    EXPECT_EQ(m.back(), desconectou(1));
    // Registrations count up in the order they were written.
    std::vector<int> pecas, raizes;
    for (auto& l : m) {
        std::size_t n = 0;
        if (swscanf(l.c_str(), L"achei %*ls na barra (%zu", &n) == 1) pecas.push_back(int(n));
        auto traco = l.rfind(L"\u2014 ");
        if (l.rfind(L"tema fixo em ", 0) == 0 && traco != std::wstring::npos) raizes.push_back(_wtoi(l.c_str() + traco + 2));
    }
    EXPECT_EQ(pecas, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(raizes, (std::vector<int>{1, 2, 3, 4}));
    std::size_t cano = 0;
    while (cano < m.size() && m[cano].rfind(L"cano aberto: ", 0) != 0) ++cano;
    EXPECT_LT(cano, m.size() - 1) << "cano aberto antes da desconexão";
    EXPECT_EQ(m.size(), 11u);
    for (auto& l : ajuda::linhasDoRegistro()) {
        int d = 0, mes = 0, h = 0, min = 0, s = 0, ms = 0;
        unsigned long pid = 0;
        EXPECT_EQ(swscanf(l.c_str(), L"%2d/%2d %2d:%2d:%2d.%3d [%lu] ", &d, &mes, &h, &min, &s, &ms, &pid), 7) << "linha sem prefixo";
        EXPECT_EQ(pid, GetCurrentProcessId());
    }
}

// A half-transparent colour and an acrylic look reach every rectangle as the brush of their
// kind, with their values; back to solid and then to the host's own brushes.
TEST_F(Ponta, TranslucidoEAcrilicoChegamComOTipoDePincel) {
    auto a = anexado();
    ProcessoCliente c(L"roteiro");
    ASSERT_TRUE(c.iniciado());
    ASSERT_EQ(c.pedir("abrir"), "ok");
    ASSERT_EQ(c.pedir("w cor 0078d780"), "ok");
    EXPECT_TRUE(ate([&] { return pintado(*a, {0x80, 0x00, 0x78, 0xD7}, ElementTheme::Dark); }));
    ASSERT_EQ(c.pedir("w acrilico 0078d7cc"), "ok");
    EXPECT_TRUE(ate([&] { return pintado(*a, {0xCC, 0x00, 0x78, 0xD7}, ElementTheme::Dark, standin::TipoDoPincel::Acrilico); }));
    ASSERT_EQ(c.pedir("w cor FFD700"), "ok");
    EXPECT_TRUE(ate([&] { return pintado(*a, dourado, ElementTheme::Light); }));
    ASSERT_EQ(c.pedir("w normal"), "ok");
    EXPECT_TRUE(ate([&] { return normal(*a); }));
    ASSERT_EQ(c.pedir("fechar"), "ok");
}

// The latest requester wins while it asks; after it says "normal" the lowest active id
// wins (not the one that asked before it); a disconnect of the winner hands over likewise.
TEST_F(Ponta, DoisClientesArbitram) {
    auto a = anexado();
    ProcessoCliente c1(L"roteiro"), c2(L"roteiro"), c3(L"roteiro");
    ASSERT_TRUE(c1.iniciado() && c2.iniciado() && c3.iniciado());
    // Connected one after the other: ids 1, 2, 3.
    ASSERT_EQ(c1.pedir("abrir"), "ok");
    ASSERT_EQ(c2.pedir("abrir"), "ok");
    ASSERT_EQ(c3.pedir("abrir"), "ok");

    ASSERT_EQ(c1.pedir("w cor 0078d7"), "ok");
    EXPECT_TRUE(ate([&] { return pintado(*a, azul, ElementTheme::Dark); }));
    ASSERT_EQ(c3.pedir("w cor 107c10"), "ok");
    EXPECT_TRUE(ate([&] { return pintado(*a, verde, ElementTheme::Dark); }));
    ASSERT_EQ(c2.pedir("w cor ffd700"), "ok");
    EXPECT_TRUE(ate([&] { return pintado(*a, dourado, ElementTheme::Light); }));

    ASSERT_EQ(c2.pedir("w normal"), "ok");  // lowest active id: client 1, not client 3
    EXPECT_TRUE(ate([&] { return pintado(*a, azul, ElementTheme::Dark); }));
    ASSERT_EQ(c2.pedir("w cor ffd700"), "ok");  // asking again makes it the winner again
    EXPECT_TRUE(ate([&] { return pintado(*a, dourado, ElementTheme::Light); }));
    ASSERT_EQ(c2.pedir("fechar"), "ok");
    EXPECT_TRUE(ate([&] { return pintado(*a, azul, ElementTheme::Dark); }));
    ASSERT_EQ(c1.pedir("fechar"), "ok");
    EXPECT_TRUE(ate([&] { return pintado(*a, verde, ElementTheme::Dark); }));
    ASSERT_EQ(c3.pedir("w normal"), "ok");
    EXPECT_TRUE(ate([&] { return normal(*a); }));
    ASSERT_EQ(c3.pedir("fechar"), "ok");

    ASSERT_TRUE(ajuda::esperarAte([] { return ajuda::contar(ajuda::mensagensDoRegistro(), L"Ulo desconectou") == 3; }));
    std::vector<std::wstring> fins;
    for (auto& m : ajuda::mensagensDoRegistro())
        if (m.rfind(L"Ulo desconectou", 0) == 0) fins.push_back(m);
    EXPECT_EQ(fins, (std::vector<std::wstring>{desconectou(2), desconectou(1), desconectou(3)}));
    EXPECT_TRUE(normal(*a));
}

// Whatever the host's fill (solid with opacity, acrylic, gradient, none), the colour
// reaches every rectangle and a return gives back exactly the host's brush.
struct CasoDePreenchimento {
    const char* nome;
    OpcoesDoAnfitriao::Preenchimento tipo;
    double opacidade;
    Color mostra;  // what the host's brush shows (A 0: a brush without a colour, or none)
};
void PrintTo(const CasoDePreenchimento& c, std::ostream* os) { *os << c.nome; }
class Preenchimentos : public Ponta, public ::testing::WithParamInterface<CasoDePreenchimento> {};

TEST_P(Preenchimentos, PintaEDevolveOPincelDoAnfitriao) {
    OpcoesDoAnfitriao o;
    o.preenchimento = GetParam().tipo;
    o.opacidade = GetParam().opacidade;
    Anfitriao a(o);
    ASSERT_EQ(a.anexar(), S_OK);
    ASSERT_TRUE(normal(a, GetParam().mostra));
    ProcessoCliente c(L"roteiro");
    ASSERT_EQ(c.pedir("abrir"), "ok");
    ASSERT_EQ(c.pedir("w cor ffd700"), "ok");
    EXPECT_TRUE(ate([&] { return pintado(a, dourado, ElementTheme::Light); }));
    ASSERT_EQ(c.pedir("fechar"), "ok");
    EXPECT_TRUE(ate([&] { return normal(a, GetParam().mostra); }));
}

INSTANTIATE_TEST_SUITE_P(Ponta, Preenchimentos,
                         ::testing::Values(CasoDePreenchimento{"SolidoMeio", OpcoesDoAnfitriao::Preenchimento::Solido, 0.5, {128, 0x20, 0x20, 0x20}},
                                           CasoDePreenchimento{"Acrilico", OpcoesDoAnfitriao::Preenchimento::Acrilico, 0.8, {204, 0x20, 0x20, 0x20}},
                                           CasoDePreenchimento{"Gradiente", OpcoesDoAnfitriao::Preenchimento::Gradiente, 1.0, {0, 0, 0, 0}},
                                           CasoDePreenchimento{"Nenhum", OpcoesDoAnfitriao::Preenchimento::Nenhum, 1.0, {0, 0, 0, 0}}),
                         [](const auto& i) { return std::string(i.param.nome); });

// Without the application-identifier folder the log writes nothing, and creates nothing,
// while the component works.
TEST_F(Ponta, SemAPastaDoAplicativoORegistroCala) {
    auto a = anexado(false);
    ProcessoCliente c(L"roteiro");
    ASSERT_EQ(c.pedir("abrir"), "ok");
    ASSERT_EQ(c.pedir("w cor 0078d7"), "ok");
    EXPECT_TRUE(ate([&] { return pintado(*a, azul, ElementTheme::Dark); }));
    ASSERT_EQ(c.pedir("fechar"), "ok");
    EXPECT_TRUE(ate([&] { return normal(*a); }));
    EXPECT_TRUE(ajuda::linhasDoRegistro().empty());
    std::wstring arquivo = ajuda::arquivoDoRegistro();
    std::wstring pasta = arquivo.substr(0, arquivo.rfind(L"\\barra\\"));
    EXPECT_EQ(GetFileAttributesW(pasta.c_str()), INVALID_FILE_ATTRIBUTES) << "a pasta do aplicativo apareceu";
}
