#include <cmath>
#include <limits>
#include <vector>

#include "common/erro.h"
#include "painting/pintura.h"
#include "painting/quadros.h"
#include "painting/tema.h"
#include "tests/tracking/cena.h"

using xaml::Color;
using xaml::ElementTheme;
using standin::Operacao;

constexpr std::int64_t ms = 1'000'000;

class Pintura : public Cena {
protected:
    void pintar(standin::ThreadDeUi& t, const std::shared_ptr<Peca>& p, AparenciaOpcional cor, bool imediato = false) {
        bool erro = false;
        t.executar([&] {
            try {
                pintarPeca(p, cor, imediato);
            } catch (...) {
                erro = true;
            }
        });
        EXPECT_FALSE(erro);
    }
    // Moves the clock to `t` ms after `inicio` and runs one frame on `thread`.
    void quadroEm(standin::ThreadDeUi& thread, std::int64_t inicio, double emMs) {
        standin::definirRelogioNs(inicio + static_cast<std::int64_t>(emMs * ms));
        thread.quadro();
    }
    Color mostrada(const Retangulo& r) { return standin::corDoPincel(standin::preenchimentoDe(r.forma.get()).get()); }
};

TEST(Suavizar, AmostrasELimites) {
    EXPECT_EQ(0.0, suavizar(-1));
    EXPECT_EQ(0.0, suavizar(0));
    EXPECT_EQ(1.0, suavizar(1));
    EXPECT_EQ(1.0, suavizar(7));
    EXPECT_NEAR(0.4085, suavizar(0.25), 0.0005);
    EXPECT_NEAR(0.8024, suavizar(0.5), 0.0005);
    EXPECT_NEAR(0.9605, suavizar(0.75), 0.0005);
    for (double x = 0; x <= 1; x += 0.01) {
        double y = suavizar(x);
        EXPECT_GE(y, 0.0);
        EXPECT_LE(y, 1.0);
    }
}

// Every channel to the nearest integer, halves away from zero, the values just below a half
// included (the Windows C runtime's round takes 0.49999999999999994 to 1: it is not the oracle).
TEST(Interpolar, ArredondaAoMaisProximoMetadesParaLonge) {
    auto maisProximo = [](double v) {  // v >= 0; the fraction is exact
        const double baixo = std::floor(v);
        return v - baixo >= 0.5 ? baixo + 1 : baixo;
    };
    std::vector<double> es = {0, 0.5, 0.25, 0.75, 1, std::nextafter(0.5, 0.0), 1.0 / 3, 2.0 / 3};
    for (int i = 1; i < 1000; ++i) es.push_back(i / 1000.0);
    int diferentes = 0;
    for (int de = 0; de < 256; de += 5)
        for (int para : {0, 1, 2, 127, 128, 254, 255})
            for (double e : es) {
                const Color c = interpolar(Color{255, BYTE(de), 0, 0}, Color{255, BYTE(para), 0, 0}, e);
                const double esperado = maisProximo((para - de) * e + de);
                if (c.R != static_cast<BYTE>(esperado) && ++diferentes <= 5)
                    ADD_FAILURE() << de << " -> " << para << " at " << e << ": " << int(c.R) << ", expected " << esperado;
            }
    EXPECT_EQ(0, diferentes);
    EXPECT_EQ(1, interpolar(Color{0, 0, 0, 0}, Color{0, 1, 0, 0}, 0.5).R);
    EXPECT_EQ(0, interpolar(Color{0, 0, 0, 0}, Color{0, 1, 0, 0}, std::nextafter(0.5, 0.0)).R);
    EXPECT_EQ(128, interpolar(Color{0, 255, 0, 0}, Color{0, 0, 0, 0}, 0.5).R);
}

struct Passo {
    BYTE de, para;
    double emMs;
    BYTE esperado;
};
void PrintTo(const Passo& p, std::ostream* os) {
    *os << int(p.de) << " -> " << int(p.para) << " at " << p.emMs << " ms: " << int(p.esperado);
}
class ValorDoQuadro : public Pintura, public ::testing::WithParamInterface<Passo> {};

TEST_P(ValorDoQuadro, SegueACurva) {
    const Passo& p = GetParam();
    Retangulo r;
    auto peca_ = peca(*ui, standin::pincelSolido(Color{255, p.de, p.de, p.de}), &r);
    pintar(*ui, peca_, Color{255, p.para, p.para, p.para});
    ASSERT_TRUE(peca_->animando);
    quadroEm(*ui, peca_->inicio, p.emMs);
    Color c = mostrada(r);
    EXPECT_EQ(p.esperado, c.R);
    EXPECT_EQ(p.esperado, c.B);
    EXPECT_EQ(255, c.A);  // equal channels keep their value
}

INSTANTIATE_TEST_SUITE_P(Quadros, ValorDoQuadro,
                         ::testing::Values(Passo{0, 255, 400, 205}, Passo{255, 0, 400, 50}, Passo{0, 255, 200, 104},
                                           Passo{0, 255, 800, 255}, Passo{0, 255, 5000, 255}),
                         [](const ::testing::TestParamInfo<Passo>& i) { return "caso" + ::testing::PrintToString(i.index); });

TEST_F(Pintura, TerminaNoPrimeiroQuadroApos800ms) {
    Retangulo r;
    auto p = peca(*ui, standin::pincelSolido(argb(0xFF000000)), &r);
    pintar(*ui, p, argb(0xFF0078D7));
    EXPECT_EQ(1, ui->assinaturas());
    quadroEm(*ui, p->inicio, 799.9);
    EXPECT_TRUE(p->animando);
    EXPECT_EQ(1, ui->assinaturas());
    quadroEm(*ui, p->inicio, 816.6);
    EXPECT_FALSE(p->animando);
    EXPECT_EQ(argb(0xFF0078D7), mostrada(r));
    EXPECT_EQ(0, ui->assinaturas());
    EXPECT_TRUE(p->pintada());  // a colouring keeps the own brush
}

TEST_F(Pintura, PrimeiraPinturaComecaDaCorQueOPincelMostrava) {
    struct Inicio {
        Com<xaml::IBrush> fill;
        Color esperado;
    } casos[] = {
        {standin::pincelSolido(argb(0xFF202020), 0.5), argb(0x80202020)},
        {standin::pincelAcrilico(argb(0x10336699), 1.3), argb(0xFF336699)},
        {standin::pincelAcrilico(argb(0xFF336699), -0.2), argb(0x00336699)},
        {standin::pincelGradiente(), argb(0x000078D7)},
        {nullptr, argb(0x000078D7)},
    };
    for (auto& c : casos) {
        auto p = peca(*ui, c.fill);
        pintar(*ui, p, argb(0xFF0078D7));
        EXPECT_TRUE(p->animando);
        EXPECT_EQ(c.esperado, p->corDe);
        EXPECT_EQ(argb(0xFF0078D7), p->corPara);
    }
}

TEST_F(Pintura, RetornoDevolveOPincelAnteriorEsvaziandoAte0) {
    Com<xaml::IBrush> gradiente = standin::pincelGradiente();
    Retangulo r;
    auto p = peca(*ui, gradiente, &r);
    Com<IInspectable> frame;
    raiz(*ui, &frame);
    pintar(*ui, p, argb(0xFF0078D7), true);
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(frame.get()));
    pintar(*ui, p, std::nullopt);
    EXPECT_TRUE(p->restaurando);
    EXPECT_EQ(argb(0x000078D7), p->corPara);
    quadroEm(*ui, p->inicio, 400);
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), p->pincelProprio));
    quadroEm(*ui, p->inicio, 800);
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), gradiente));
    EXPECT_FALSE(p->pintada());
    EXPECT_FALSE(p->pincelOriginal);
    EXPECT_EQ(ElementTheme::Default, standin::temaDe(frame.get()));
    EXPECT_EQ(0, ui->assinaturas());
}

TEST_F(Pintura, CorJaMostradaNaoAnimaEEscolheOTema) {
    Com<IInspectable> frame;
    raiz(*ui, &frame);
    auto p = peca(*ui, standin::pincelSolido(argb(0xFFFFFFFF)));
    pintar(*ui, p, argb(0xFFFFFFFF));
    EXPECT_FALSE(p->animando);
    EXPECT_EQ(0, ui->assinaturas());
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(frame.get()));
}

TEST_F(Pintura, ImediataDuranteAnimacaoParaNaCorPedida) {
    Retangulo r;
    auto p = peca(*ui, standin::pincelSolido(argb(0xFF000000)), &r);
    pintar(*ui, p, argb(0xFFFF8000));
    quadroEm(*ui, p->inicio, 200);
    pintar(*ui, p, argb(0xFF0078D7), true);
    EXPECT_FALSE(p->animando);
    EXPECT_EQ(argb(0xFF0078D7), mostrada(r));
    ui->quadro();  // the frame that finds nothing animating ends the subscription
    EXPECT_EQ(0, ui->assinaturas());
}

TEST_F(Pintura, AnfitriaoTrocaOPreenchimentoEnquantoPintado) {
    Retangulo r;
    Com<xaml::IBrush> primeiro = standin::pincelSolido(argb(0xFF101010));
    Com<xaml::IBrush> novo = standin::pincelSolido(argb(0xFF303030));
    auto p = peca(*ui, primeiro, &r);
    pintar(*ui, p, argb(0xFF0078D7), true);
    Com<xaml::IBrush> proprio = p->pincelProprio;
    standin::definirPreenchimento(r.forma.get(), novo.get());
    long feitos = standin::pincelCriados();
    pintar(*ui, p, argb(0xFFFF8000));
    EXPECT_TRUE(mesmoObjeto(p->pincelOriginal, novo));
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), proprio));
    EXPECT_EQ(feitos, standin::pincelCriados());  // the own brush is kept
    EXPECT_EQ(argb(0xFF0078D7), p->corDe);        // and keeps its colour
    pintar(*ui, p, std::nullopt, true);
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), novo));
}

TEST_F(Pintura, CorDuranteRetornoCancelaORetorno) {
    Retangulo r;
    Com<xaml::IBrush> original = standin::pincelSolido(argb(0xFF000000));
    auto p = peca(*ui, original, &r);
    pintar(*ui, p, argb(0xFFFFFFFF), true);
    pintar(*ui, p, std::nullopt);
    quadroEm(*ui, p->inicio, 400);
    Color meio = mostrada(r);
    EXPECT_EQ(50, meio.R);
    pintar(*ui, p, argb(0xFF0078D7));
    EXPECT_FALSE(p->restaurando);
    EXPECT_TRUE(p->animando);
    EXPECT_EQ(meio, p->corDe);
    EXPECT_TRUE(mesmoObjeto(p->pincelOriginal, original));
    quadroEm(*ui, p->inicio, 800);
    EXPECT_EQ(argb(0xFF0078D7), mostrada(r));
    EXPECT_TRUE(p->pintada());
}

// The same wish again, as a client that repeats itself sends it, leaves the ease under way as it
// is, whether towards a colour or back to the host's brush: it still ends 800 ms after it began.
TEST_F(Pintura, OMesmoPedidoDeNovoNaoRecomecaOCaminho) {
    Retangulo r;
    Com<xaml::IBrush> original = standin::pincelSolido(argb(0xFF000000));
    auto p = peca(*ui, original, &r);
    for (AparenciaOpcional pedido : {AparenciaOpcional(argb(0xFF0078D7)), AparenciaOpcional()}) {
        pintar(*ui, p, pedido);
        ASSERT_TRUE(p->animando);
        const std::int64_t inicio = p->inicio;
        const Color de = p->corDe;
        for (double emMs : {200.0, 400.0, 600.0}) {
            quadroEm(*ui, inicio, emMs);
            pintar(*ui, p, pedido);
            EXPECT_EQ(inicio, p->inicio) << "started again at " << emMs << " ms";
            EXPECT_EQ(de, p->corDe);
        }
        quadroEm(*ui, inicio, 816.6);
        EXPECT_FALSE(p->animando);
        EXPECT_EQ(0, ui->assinaturas());
    }
    EXPECT_EQ(argb(0xFF000000), mostrada(r));
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), original));
}

TEST_F(Pintura, RestauroImediatoEElementoMortoESemCorNuncaPintada) {
    Retangulo r;
    auto p = peca(*ui, nullptr, &r);
    pintar(*ui, p, std::nullopt);  // never painted: nothing
    EXPECT_FALSE(p->pintada());
    EXPECT_EQ(0, standin::chamadas(Operacao::PutFill));
    pintar(*ui, p, argb(0xFF0078D7), true);
    pintar(*ui, p, std::nullopt, true);
    EXPECT_FALSE(standin::preenchimentoDe(r.forma.get()));
    EXPECT_FALSE(p->pintada());

    std::shared_ptr<Peca> morta;
    {
        Retangulo efemero;
        morta = peca(*ui, nullptr, &efemero);
        mantidos.clear();
    }
    standin::zerarContadores();
    pintar(*ui, morta, argb(0xFF0078D7));
    EXPECT_FALSE(morta->pintada());
    EXPECT_EQ(0, standin::chamadas(Operacao::GetFill));
}

TEST_F(Pintura, DuasPecasNumaThreadEDuasThreadsIndependentes) {
    auto outra = standin::ThreadDeUi::criar();
    auto a = peca(*ui, standin::pincelSolido(argb(0xFF000000)));
    auto b = peca(*ui, standin::pincelSolido(argb(0xFF000000)));
    auto c = peca(*outra, standin::pincelSolido(argb(0xFF000000)));
    pintar(*ui, a, argb(0xFFFFFFFF));
    standin::avancarRelogio(300 * ms);
    pintar(*ui, b, argb(0xFFFFFFFF));
    pintar(*outra, c, argb(0xFFFFFFFF));
    for (int i = 0; i < 5; ++i) ui->executar([] { garantirQuadros(); });
    EXPECT_EQ(1, ui->assinaturas());
    EXPECT_EQ(1, outra->assinaturas());

    quadroEm(*ui, a->inicio, 850);  // a ends, b still runs
    EXPECT_FALSE(a->animando);
    EXPECT_TRUE(b->animando);
    EXPECT_EQ(1, ui->assinaturas());
    quadroEm(*ui, b->inicio, 800);
    EXPECT_EQ(0, ui->assinaturas());
    EXPECT_EQ(1, outra->assinaturas());
    EXPECT_TRUE(c->animando);
    outra->quadro();
    EXPECT_FALSE(c->animando);
    EXPECT_EQ(0, outra->assinaturas());
}

// A piece found dead leaves its thread's frames, on its own thread, whichever thread's
// registration found it: a frame that then has nothing to animate ends the subscription.
TEST_F(Pintura, QuadroSemNadaAAnimarEncerraAAssinatura) {
    auto outra = standin::ThreadDeUi::criar();
    for (standin::ThreadDeUi* quemAcha : {ui.get(), outra.get()}) {
        Retangulo r;
        std::weak_ptr<Peca> p = peca(*ui, standin::pincelSolido(argb(0xFF000000)), &r);
        pintar(*ui, p.lock(), argb(0xFFFFFFFF));
        EXPECT_EQ(1, ui->assinaturas());
        esquecer(r);
        peca(*quemAcha, nullptr);  // its registration finds the dead one
        ui->esperarFila();
        EXPECT_TRUE(p.expired()) << (quemAcha == ui.get() ? "na thread" : "noutra thread") << ": the record is still held";
        ui->quadro();
        EXPECT_EQ(0, ui->assinaturas()) << (quemAcha == ui.get() ? "na thread" : "noutra thread");
    }
}

// A frame mid-ease asks the host only for what it changes: one colour per animating piece.
// Its thread's pieces and subscription are its own already.
TEST_F(Pintura, QuadroNaoPerguntaOQueJaSabe) {
    auto outra = standin::ThreadDeUi::criar();
    std::vector<std::shared_ptr<Peca>> ps;
    for (int i = 0; i < 3; ++i) ps.push_back(peca(*ui, standin::pincelSolido(argb(0xFF000000))));
    auto alheia = peca(*outra, standin::pincelSolido(argb(0xFF000000)));
    for (auto& p : ps) pintar(*ui, p, argb(0xFFFFFFFF));
    pintar(*outra, alheia, argb(0xFFFFFFFF));
    standin::zerarContadores();
    quadroEm(*ui, ps[0]->inicio, 300);
    for (Operacao op : {Operacao::GetForCurrentThread, Operacao::Resolve, Operacao::GetFill, Operacao::GetColor,
                        Operacao::AddRendering, Operacao::RemoveRendering})
        EXPECT_EQ(0, standin::chamadas(op)) << "operation " << static_cast<int>(op);
    EXPECT_EQ(3, standin::chamadas(Operacao::PutColor));
    EXPECT_EQ(1, ui->assinaturas());
    EXPECT_TRUE(alheia->animando) << "another thread's piece moved";
}

// Animations that begin within a millisecond on one thread share their start, each piece still
// on its own curve between its own colours; one begun later has its own start.
TEST_F(Pintura, InicioPartilhadoNoMesmoMilissegundo) {
    Retangulo ra, rb, rc;
    auto a = peca(*ui, standin::pincelSolido(argb(0xFF000000)), &ra);
    auto b = peca(*ui, standin::pincelSolido(argb(0xFFFFFFFF)), &rb);
    auto c = peca(*ui, standin::pincelSolido(argb(0xFF000000)), &rc);
    pintar(*ui, a, argb(0xFF808080));
    standin::avancarRelogio(999'999);
    pintar(*ui, b, argb(0xFF808080));
    standin::avancarRelogio(1'000'001);
    pintar(*ui, c, argb(0xFF808080));
    EXPECT_EQ(a->inicio, b->inicio);
    EXPECT_EQ(a->inicio + 2 * ms, c->inicio);
    quadroEm(*ui, a->inicio, 400);
    EXPECT_EQ(103, mostrada(ra).R);  // 0 -> 128 at 400 ms
    EXPECT_EQ(153, mostrada(rb).R);  // 255 -> 128
    EXPECT_EQ(interpolar(argb(0xFF000000), argb(0xFF808080), suavizar(398.0 / 800)).R, mostrada(rc).R);
}

TEST_F(Pintura, FalhaNumQuadroEncerraEOsJaTratadosFicam) {
    Retangulo ra, rb;
    auto a = peca(*ui, standin::pincelSolido(argb(0xFF000000)), &ra);
    auto b = peca(*ui, standin::pincelSolido(argb(0xFF000000)), &rb);
    pintar(*ui, a, argb(0xFFFFFFFF));
    pintar(*ui, b, argb(0xFFFFFFFF));
    standin::falhar(Operacao::PutColor, E_FAIL, 2);  // the second piece of the frame
    quadroEm(*ui, a->inicio, 400);
    EXPECT_EQ(205, mostrada(ra).R);
    EXPECT_EQ(0, mostrada(rb).R);
    EXPECT_EQ(0, ui->assinaturas());
    EXPECT_TRUE(b->animando);  // stands still until the next painting on the thread
    pintar(*ui, a, argb(0xFFFFFFFF));
    quadroEm(*ui, b->inicio, 900);
    EXPECT_FALSE(b->animando);
    EXPECT_EQ(255, mostrada(rb).R);
}

// A frame that fails while the thread's queue cannot be asked for: the subscription ends all
// the same (the frame knows its thread's subscription without asking).
TEST_F(Pintura, QuadroSemAFilaDaThreadEncerraAAssinatura) {
    auto p = peca(*ui, standin::pincelSolido(argb(0xFF000000)));
    pintar(*ui, p, argb(0xFFFFFFFF));
    ASSERT_EQ(1, ui->assinaturas());
    standin::falhar(Operacao::GetForCurrentThread, E_FAIL, 1, true);
    standin::falhar(Operacao::PutColor, E_FAIL);
    quadroEm(*ui, p->inicio, 400);
    standin::limparFalhas();
    EXPECT_EQ(0, ui->assinaturas());
    EXPECT_TRUE(p->animando);  // stands still until the next painting on the thread
    pintar(*ui, p, argb(0xFFFFFFFF));
    EXPECT_EQ(1, ui->assinaturas());
}

TEST_F(Pintura, FalhaAoAssinarDeixaAnimandoEAProximaTentaDeNovo) {
    auto p = peca(*ui, standin::pincelSolido(argb(0xFF000000)));
    standin::falhar(Operacao::AddRendering, E_OUTOFMEMORY);
    bool erro = false;
    ui->executar([&] {
        try {
            pintarPeca(p, argb(0xFFFFFFFF), false);
        } catch (const ErroHost& e) {
            erro = e.codigo() == E_OUTOFMEMORY;
        }
    });
    EXPECT_TRUE(erro);
    EXPECT_TRUE(p->animando);
    EXPECT_EQ(0, ui->assinaturas());
    ui->executar([] { garantirQuadros(); });
    EXPECT_EQ(1, ui->assinaturas());
}

TEST_F(Pintura, PintadaFicaComUmSoPincel) {
    auto p = peca(*ui, standin::pincelSolido(argb(0xFF000000)));
    long antes = standin::pincelCriados();
    for (unsigned c : {0xFF0078D7u, 0xFFFF8000u, 0xFF00FF00u}) {
        pintar(*ui, p, argb(c));
        standin::avancarRelogio(100 * ms);
        ui->quadro();
    }
    EXPECT_EQ(antes + 1, standin::pincelCriados());
}

// An opacity out of [0, 1], or not a number, gives a defined alpha: NaN shows nothing,
// infinities are clamped.
TEST_F(Pintura, OpacidadeForaDoIntervaloDaAlfaDefinido) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Caso {
        double opacidade;
        BYTE alfaSolido, alfaAcrilico;
    } casos[] = {{nan, 0, 0}, {inf, 200, 255}, {-inf, 0, 0}, {2.0, 200, 255}, {-1.0, 0, 0}, {0.5, 100, 128}};
    for (const Caso& c : casos) {
        Com<xaml::IBrush> solido = standin::pincelSolido(argb(0xC8102030), c.opacidade);
        Com<xaml::IBrush> acrilico = standin::pincelAcrilico(argb(0xFF102030), c.opacidade);
        Color s{1, 1, 1, 1}, a{1, 1, 1, 1};
        ui->executar([&] {
            s = corVisivel(solido.get(), argb(0xFF000000));
            a = corVisivel(acrilico.get(), argb(0xFF000000));
        });
        EXPECT_EQ(c.alfaSolido, s.A) << "opacidade " << c.opacidade;
        EXPECT_EQ(argb(0x00102030).R, s.R);
        EXPECT_EQ(c.alfaAcrilico, a.A) << "opacidade da tinta " << c.opacidade;
    }
}

// A UI thread that ends while its frames are subscribed leaves its id free; a later UI
// thread that gets the same id still subscribes, and its animations run to their end.
TEST_F(Pintura, ThreadNovaComOIdDeUmaQueAcabouAnima) {
    std::uint32_t idDaVelha = 0;
    {
        auto velha = standin::ThreadDeUi::criar();
        idDaVelha = velha->id();
        Retangulo r;
        auto p = peca(*velha, standin::pincelSolido(argb(0xFF000000)), &r);
        pintar(*velha, p, argb(0xFF0078D7));
        EXPECT_EQ(1, velha->assinaturas());
        esquecer(r);
    }
    auto nova = standin::ThreadDeUi::criar();
#ifdef _WIN32
    // Windows hands ids out again when it pleases; natively the stand-in reuses the lowest free one.
    if (nova->id() != idDaVelha) GTEST_SKIP() << "the system gave the new thread another id";
#endif
    ASSERT_EQ(idDaVelha, nova->id()) << "the stand-in hands out the lowest free id";
    Retangulo r;
    auto p = peca(*nova, standin::pincelSolido(argb(0xFF000000)), &r);
    pintar(*nova, p, argb(0xFFFF8000));
    EXPECT_EQ(1, nova->assinaturas());
    quadroEm(*nova, p->inicio, 816.6);
    EXPECT_EQ(argb(0xFFFF8000), mostrada(r));
    EXPECT_EQ(0, nova->assinaturas());
}

// ---- The host changes its own elements -------------------------------------------------------

// The host puts a brush of its own into a painted rectangle: ours is back before the host's
// set returns (no frame in between), the host's brush is the one to give back, and the return
// gives it back as the local value it was.
TEST_F(Pintura, AnfitriaoTrocaOPincelOProprioVoltaNaHora) {
    Com<xaml::IBrush> h0 = standin::pincelSolido(argb(0xFF202020)), h1 = standin::pincelSolido(argb(0xFF404040));
    Retangulo r;
    auto p = peca(*ui, h0, &r);
    pintar(*ui, p, argb(0xFF0078D7), true);
    EXPECT_EQ(1, standin::ouvintes(r.forma.get()));

    std::vector<IUnknown*> definidos;
    standin::observar([&](const standin::Evento& e) {
        if (e.tipo == standin::Evento::PreenchimentoDefinido && e.elemento == r.forma.get())
            definidos.push_back(standin::preenchimentoDe(r.forma.get()).get());
    });
    const long quadros = ui->quadrosExecutados();
    standin::anfitriaoDefinePreenchimento(r.forma.get(), h1.get());
    standin::observar(nullptr);
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), p->pincelProprio));
    EXPECT_EQ(argb(0xFF0078D7), mostrada(r));
    EXPECT_EQ(quadros, ui->quadrosExecutados());
    ASSERT_EQ(2u, definidos.size()) << "the host's set, then ours inside it";
    EXPECT_TRUE(mesmoObjeto(p->pincelOriginal, h1));

    pintar(*ui, p, std::nullopt, true);
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), h1));
    EXPECT_TRUE(standin::preenchimentoLocal(r.forma.get()));
    EXPECT_EQ(0, standin::ouvintes(r.forma.get()));
}

// A fill that comes from a theme resource: while painted the colour holds through a switch of
// the system theme; the return clears our value, so the resource is in force and alive again.
TEST_F(Pintura, PreenchimentoDeRecursoVoltaVivo) {
    Com<xaml::IBrush> claro = standin::pincelSolido(argb(0xFFF3F3F3)), escuro = standin::pincelSolido(argb(0xFF202020));
    Retangulo r = retangulo(*ui, L"BackgroundFill", nullptr);
    standin::definirRecursosDePreenchimento(r.forma.get(), claro.get(), escuro.get());
    ASSERT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), escuro));
    ASSERT_EQ(S_OK, reportar(*ui, r.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill"));
    mantidos.push_back(r.fundo);
    mantidos.push_back(r.forma);
    std::shared_ptr<Peca> p;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        ASSERT_EQ(1u, pecas.size());
        p = pecas.back();
    }

    // The same for an own brush of either kind.
    for (const Aparencia& look : {Aparencia(argb(0xFF0078D7)), Aparencia(Aparencia::acrilica, argb(0xCC0078D7))}) {
        SCOPED_TRACE(look.tipo == Aparencia::acrilica ? "acrílico" : "sólido");
        pintar(*ui, p, look, true);
        standin::mudarTemaDoSistema(ElementTheme::Light);
        EXPECT_EQ(look.cor, mostrada(r));

        pintar(*ui, p, std::nullopt, true);
        EXPECT_FALSE(standin::preenchimentoLocal(r.forma.get()));
        EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), claro));
        standin::mudarTemaDoSistema(ElementTheme::Dark);
        EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), escuro));
    }
}

// The system switches themes while a rectangle whose fill comes from a theme resource is
// painted: the return eases to the light resource's colour and ends on it, so that giving the
// fill back changes nothing shown; no frame shows the resource in between.
TEST_F(Pintura, RetornoAoRecursoTrocadoTerminaSemSalto) {
    Com<xaml::IBrush> claro = standin::pincelSolido(argb(0xFFF3F3F3)), escuro = standin::pincelSolido(argb(0xFF202020));
    Retangulo r = retangulo(*ui, L"BackgroundFill", nullptr);
    standin::definirRecursosDePreenchimento(r.forma.get(), claro.get(), escuro.get());
    ASSERT_EQ(S_OK, reportar(*ui, r.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill"));
    mantidos.push_back(r.fundo);
    mantidos.push_back(r.forma);
    std::shared_ptr<Peca> p;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        ASSERT_EQ(1u, pecas.size());
        p = pecas.back();
    }
    pintar(*ui, p, argb(0xFF0078D7), true);
    standin::mudarTemaDoSistema(ElementTheme::Light);

    pintar(*ui, p, std::nullopt);
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), p->pincelProprio));
    EXPECT_EQ(argb(0xFF0078D7), mostrada(r));
    const std::int64_t inicio = p->inicio;
    quadroEm(*ui, inicio, 400);
    const Color meio = mostrada(r);
    EXPECT_EQ(BYTE(0x00 + std::lround((0xF3 - 0x00) * suavizar(0.5))), meio.R) << meio;
    quadroEm(*ui, inicio, 799);
    const Color quase = mostrada(r);
    EXPECT_GE(quase.R, 0xF0) << quase;
    quadroEm(*ui, inicio, 800);
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), claro));
    EXPECT_FALSE(standin::preenchimentoLocal(r.forma.get()));
    EXPECT_EQ(argb(0xFFF3F3F3), mostrada(r));
    EXPECT_FALSE(p->pintada());
}

// Each call on values and callbacks failing once, through a round of painting, a host change
// and a return: nothing breaks, and the next round puts everything right.
class FalhaDeValor : public Pintura, public ::testing::WithParamInterface<Operacao> {};

TEST_P(FalhaDeValor, ReparadaNaProximaRodada) {
    Com<xaml::IBrush> claro = standin::pincelSolido(argb(0xFFF3F3F3)), escuro = standin::pincelSolido(argb(0xFF202020));
    Com<xaml::IBrush> h0 = standin::pincelSolido(argb(0xFF303030)), h1 = standin::pincelSolido(argb(0xFF404040));
    Retangulo deRecurso = retangulo(*ui, L"BackgroundFill", nullptr);
    standin::definirRecursosDePreenchimento(deRecurso.forma.get(), claro.get(), escuro.get());
    ASSERT_EQ(S_OK, reportar(*ui, deRecurso.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill"));
    mantidos.push_back(deRecurso.fundo);
    mantidos.push_back(deRecurso.forma);
    Retangulo local;
    peca(*ui, h0, &local, L"BackgroundStroke");
    Com<IInspectable> frame = elemento(ui.get(), L"Taskbar.TaskbarFrame");
    standin::definirRecursosDeTema(frame.get(), ElementTheme::Light, ElementTheme::Dark);
    ASSERT_EQ(S_OK, reportar(*ui, frame.get(), L"Taskbar.TaskbarFrame", L""));
    mantidos.push_back(frame);
    std::vector<std::shared_ptr<Peca>> ps;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        ps.assign(pecas.begin(), pecas.end());
    }
    ASSERT_EQ(2u, ps.size());
    auto rodada = [&](bool trocar) {
        ui->executar([&] {
            for (auto& p : ps) fronteira([&] { pintarPeca(p, argb(0xFF0078D7), true); }, [](const ErroHost*) noexcept {});
        });
        if (trocar) standin::anfitriaoDefinePreenchimento(local.forma.get(), h1.get());
        standin::mudarTemaDoSistema(standin::temaDoSistema() == ElementTheme::Dark ? ElementTheme::Light : ElementTheme::Dark);
        ui->executar([&] {
            for (auto& p : ps) fronteira([&] { pintarPeca(p, std::nullopt, true); }, [](const ErroHost*) noexcept {});
        });
    };

    standin::falhar(GetParam(), E_FAIL);
    rodada(true);
    standin::limparFalhas();
    rodada(false);

    const bool claroAgora = standin::temaDoSistema() == ElementTheme::Light;
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(deRecurso.forma.get()), claroAgora ? claro : escuro));
    EXPECT_FALSE(standin::preenchimentoLocal(deRecurso.forma.get()));
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(local.forma.get()), h1)) << "the host's last brush";
    EXPECT_EQ(claroAgora ? ElementTheme::Light : ElementTheme::Dark, standin::temaDe(frame.get()));
    EXPECT_FALSE(standin::temaLocal(frame.get()));
    for (auto& p : ps) EXPECT_FALSE(p->pintada());
    for (IInspectable* e : {deRecurso.forma.get(), local.forma.get(), frame.get()}) EXPECT_EQ(0, standin::ouvintes(e));
}

INSTANTIATE_TEST_SUITE_P(
    Valores, FalhaDeValor,
    ::testing::Values(Operacao::GetFillProperty, Operacao::GetRequestedThemeProperty, Operacao::GetUnsetValue,
                      Operacao::ReadLocalValue, Operacao::ClearValue, Operacao::RegisterPropertyChangedCallback,
                      Operacao::UnregisterPropertyChangedCallback),
    [](const ::testing::TestParamInfo<Operacao>& i) { return "operacao" + std::to_string(static_cast<int>(i.param)); });

TEST_F(Pintura, PecasDeTemasOpostosNoMesmoQuadroSeguemAOrdemDoRegistro) {
    aplicarTema(std::nullopt);  // no override left by an earlier test of this process
    Com<IInspectable> frame;
    raiz(*ui, &frame);
    auto clara = peca(*ui, standin::pincelSolido(argb(0xFF808080)));
    auto escura = peca(*ui, standin::pincelSolido(argb(0xFF808080)));
    pintar(*ui, clara, argb(0xFFFFFFFF));
    pintar(*ui, escura, argb(0xFF000000));
    long antes = standin::mudancasDeTema(frame.get());
    quadroEm(*ui, clara->inicio, 400);
    // Light for the first piece, then Dark for the second: both reach the root, in that order.
    EXPECT_EQ(antes + 2, standin::mudancasDeTema(frame.get()));
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(frame.get()));
    quadroEm(*ui, clara->inicio, 500);
    EXPECT_EQ(antes + 4, standin::mudancasDeTema(frame.get()));
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(frame.get()));
}

TEST_F(Pintura, VoltasQueTerminamNoMesmoQuadroLevantamOOverrideUmaVez) {
    aplicarTema(std::nullopt);  // no override left by an earlier test of this process
    auto outra = standin::ThreadDeUi::criar();
    Com<IInspectable> frame;
    raiz(*ui, &frame, ElementTheme::Light);
    std::vector<std::shared_ptr<Peca>> daqui;
    for (int i = 0; i < 3; ++i) daqui.push_back(peca(*ui, standin::pincelSolido(argb(0xFF202020))));
    auto dela = peca(*outra, standin::pincelSolido(argb(0xFF202020)));
    for (auto& p : daqui) pintar(*ui, p, argb(0xFF0078D7), true);
    pintar(*outra, dela, argb(0xFF0078D7), true);
    ASSERT_EQ(ElementTheme::Dark, standin::temaDe(frame.get()));

    for (auto& p : daqui) pintar(*ui, p, std::nullopt);
    long antes = standin::mudancasDeTema(frame.get());
    quadroEm(*ui, daqui[0]->inicio, 800);
    for (auto& p : daqui) EXPECT_FALSE(p->pintada());
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(frame.get()));  // the other thread's piece still painted
    EXPECT_EQ(antes, standin::mudancasDeTema(frame.get()));

    pintar(*outra, dela, std::nullopt);
    quadroEm(*outra, dela->inicio, 800);
    ui->esperarFila();
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(frame.get()));
    EXPECT_EQ(antes + 1, standin::mudancasDeTema(frame.get()));
}

// ---- Looks: alpha and acrylic ----------------------------------------------------------------

namespace {

const Aparencia acrilicoAzul(Aparencia::acrilica, argb(0xCC0078D7));

std::string textoDe(const standin::Acrilico& a) {
    char s[96];
    std::snprintf(s, sizeof s, "fonte %d tinta %02X%02X%02X%02X opacidade %.6f reserva %02X%02X%02X%02X",
                  static_cast<int>(a.fonte), a.tinta.A, a.tinta.R, a.tinta.G, a.tinta.B, a.opacidadeDaTinta, a.reserva.A,
                  a.reserva.R, a.reserva.G, a.reserva.B);
    return s;
}

// What an acrylic brush showing `cor` holds: the backdrop of the host, the tint opaque at the
// colour's alpha as its opacity, and the colour itself as the fallback.
std::string acrilicoEsperado(Color cor) {
    return textoDe({xaml::AcrylicBackgroundSource::HostBackdrop, Color{255, cor.R, cor.G, cor.B}, cor.A / 255.0, cor});
}

}  // namespace

class Aparencias : public Pintura {
protected:
    Com<xaml::IBrush> fill(const Retangulo& r) { return standin::preenchimentoDe(r.forma.get()); }
    std::string acrilicoDe(const Retangulo& r) {
        standin::Acrilico a{xaml::AcrylicBackgroundSource::Backdrop, argb(0x01010101), -1, argb(0x01010101)};
        if (!standin::lerAcrilico(fill(r).get(), a)) return "não é acrílico";
        return textoDe(a);
    }
    // corVisivel of the rectangle's fill, on its thread.
    Color visivel(standin::ThreadDeUi& t, const Retangulo& r) {
        Color c = argb(0x01020304);
        Com<xaml::IBrush> b = fill(r);
        t.executar([&] { c = corVisivel(b.get(), argb(0xFF000000)); });
        return c;
    }
};

TEST_F(Aparencias, SolidaComAlfaUsaOPincelSolidoComAAlfa) {
    Retangulo r;
    auto p = peca(*ui, standin::pincelSolido(argb(0xFF202020)), &r);
    pintar(*ui, p, argb(0x800078D7), true);
    EXPECT_EQ(standin::TipoDoPincel::Solido, standin::tipoDoPincel(fill(r).get()));
    EXPECT_EQ(argb(0x800078D7), mostrada(r));
    EXPECT_EQ(0, standin::acrilicosCriados());
}

TEST_F(Aparencias, AcrilicoTemAsQuatroPropriedadesEAReserva) {
    Retangulo r;
    Com<xaml::IBrush> original = standin::pincelSolido(argb(0xFF202020));
    auto p = peca(*ui, original, &r);
    const long vivos = standin::acrilicosVivos();
    pintar(*ui, p, acrilicoAzul, true);
    EXPECT_EQ(standin::TipoDoPincel::Acrilico, standin::tipoDoPincel(fill(r).get()));
    EXPECT_TRUE(mesmoObjeto(fill(r), p->pincelProprio));
    EXPECT_EQ(acrilicoEsperado(argb(0xCC0078D7)), acrilicoDe(r));
    EXPECT_EQ(argb(0xCC0078D7), visivel(*ui, r));
    EXPECT_EQ(1, standin::acrilicosCriados());
    EXPECT_EQ(0, standin::pincelCriados());

    // The return eases the acrylic brush to the host's colour and gives the host's brush back;
    // no reference to ours stays (the factory's inner one included).
    pintar(*ui, p, std::nullopt);
    quadroEm(*ui, p->inicio, 400);
    EXPECT_EQ(standin::TipoDoPincel::Acrilico, standin::tipoDoPincel(fill(r).get()));
    quadroEm(*ui, p->inicio, 800);
    EXPECT_TRUE(mesmoObjeto(fill(r), original));
    EXPECT_FALSE(p->pintada());
    EXPECT_EQ(vivos, standin::acrilicosVivos());
}

// Alpha eases like every other channel; an acrylic brush moves its tint colour, tint opacity
// and fallback together.
TEST_F(Aparencias, FacilitaAAlfaEATintaJuntas) {
    struct Caso {
        Aparencia de, para;
        double emMs;
        Color esperado;
    } casos[] = {
        {argb(0xFF0078D7), argb(0x000078D7), 400, argb(0x320078D7)},
        {argb(0x000078D7), argb(0xFF0078D7), 200, argb(0x680078D7)},
        {argb(0x80000000), argb(0x80FFFFFF), 400, argb(0x80CDCDCD)},
        {Aparencia(Aparencia::acrilica, argb(0xFF000000)), Aparencia(Aparencia::acrilica, argb(0x00FFFFFF)), 400,
         argb(0x32CDCDCD)},
        {Aparencia(Aparencia::acrilica, argb(0x10FF0000)), Aparencia(Aparencia::acrilica, argb(0xCC0000FF)), 800,
         argb(0xCC0000FF)},
    };
    for (const Caso& c : casos) {
        Retangulo r;
        auto p = peca(*ui, nullptr, &r);
        pintar(*ui, p, c.de, true);
        pintar(*ui, p, c.para);
        quadroEm(*ui, p->inicio, c.emMs);
        EXPECT_EQ(c.esperado, visivel(*ui, r)) << "em " << c.emMs << " ms";
        if (c.para.tipo == Aparencia::acrilica) {
            EXPECT_EQ(acrilicoEsperado(c.esperado), acrilicoDe(r));
        }
        pintar(*ui, p, std::nullopt, true);
    }
}

// A change of kind puts the new kind's brush in at the colour shown at that moment: frame by
// frame the colour shown follows the one ease from there, with no jump at the change.
TEST_F(Aparencias, TrocaDeTipoSemSalto) {
    Retangulo r;
    auto p = peca(*ui, standin::pincelSolido(argb(0xFF202020)), &r);
    pintar(*ui, p, argb(0xFFFF8000), true);
    pintar(*ui, p, argb(0x400000FF));  // solid, under way
    quadroEm(*ui, p->inicio, 300);

    struct Troca {
        Aparencia para;
        standin::TipoDoPincel tipo;
    } trocas[] = {{Aparencia(Aparencia::acrilica, argb(0xCC0078D7)), standin::TipoDoPincel::Acrilico},
                  {argb(0xFF00FF00), standin::TipoDoPincel::Solido},
                  {Aparencia(Aparencia::acrilica, argb(0x00FFFFFF)), standin::TipoDoPincel::Acrilico}};
    for (const Troca& t : trocas) {
        const Color antes = visivel(*ui, r);
        Com<xaml::IBrush> velho = fill(r);
        pintar(*ui, p, t.para);
        EXPECT_EQ(t.tipo, standin::tipoDoPincel(fill(r).get()));
        EXPECT_FALSE(mesmoObjeto(fill(r), velho)) << "the new kind's own brush";
        EXPECT_EQ(antes, visivel(*ui, r)) << "at the change";
        EXPECT_EQ(antes, p->corDe);
        for (double emMs = 16.6; emMs < 900; emMs += 16.6) {
            quadroEm(*ui, p->inicio, emMs);
            const Color esperado = interpolar(antes, t.para.cor, suavizar(emMs / 800));
            ASSERT_EQ(esperado, visivel(*ui, r)) << "em " << emMs << " ms";
            if (emMs > 500) break;  // the next change comes mid-ease
        }
    }
    quadroEm(*ui, p->inicio, 800);
    EXPECT_EQ(argb(0x00FFFFFF), visivel(*ui, r));
}

// The theme follows a look from alpha 128 up; below it the frames keep the theme they have.
TEST_F(Aparencias, TemaSoApartirDeAlfa128) {
    Com<IInspectable> frame;
    raiz(*ui, &frame, ElementTheme::Light);
    auto p = peca(*ui, standin::pincelSolido(argb(0xFFF3F3F3)));
    struct Caso {
        Aparencia look;
        ElementTheme esperado;
    } casos[] = {
        {argb(0x7F000000), ElementTheme::Light},
        {argb(0x80000000), ElementTheme::Dark},
        {argb(0x00000000), ElementTheme::Light},
        {Aparencia(Aparencia::acrilica, argb(0x7F000000)), ElementTheme::Light},
        {Aparencia(Aparencia::acrilica, argb(0x80000000)), ElementTheme::Dark},
    };
    for (const Caso& c : casos) {
        pintar(*ui, p, c.look, true);
        EXPECT_EQ(c.esperado, standin::temaDe(frame.get())) << "alfa " << int(c.look.cor.A);
        pintar(*ui, p, std::nullopt, true);
        EXPECT_EQ(ElementTheme::Light, standin::temaDe(frame.get()));
    }
}

// Each new host call failing once, while the look turns acrylic and while it eases: the piece
// keeps a brush that is its own in Fill, and the next painting puts everything right.
class FalhaDoAcrilico : public Aparencias, public ::testing::WithParamInterface<Operacao> {};

TEST_P(FalhaDoAcrilico, ProximaPinturaRepara) {
    Retangulo r;
    Com<xaml::IBrush> original = standin::pincelSolido(argb(0xFF202020));
    auto p = peca(*ui, original, &r);
    pintar(*ui, p, argb(0xFFFF8000), true);

    standin::falhar(GetParam(), E_FAIL);
    ui->executar([&] { fronteira([&] { pintarPeca(p, acrilicoAzul, false); }, [](const ErroHost*) noexcept {}); });
    EXPECT_TRUE(mesmoObjeto(fill(r), p->pincelProprio)) << "Fill holds the piece's own brush";
    standin::falhar(GetParam(), E_FAIL);
    quadroEm(*ui, p->inicio, 400);
    standin::limparFalhas();

    pintar(*ui, p, acrilicoAzul);
    quadroEm(*ui, p->inicio, 800);
    EXPECT_EQ(acrilicoEsperado(argb(0xCC0078D7)), acrilicoDe(r));
    EXPECT_TRUE(mesmoObjeto(fill(r), p->pincelProprio));
    pintar(*ui, p, std::nullopt, true);
    EXPECT_TRUE(mesmoObjeto(fill(r), original));
    EXPECT_FALSE(p->pintada());
}

INSTANTIATE_TEST_SUITE_P(
    Chamadas, FalhaDoAcrilico,
    ::testing::Values(Operacao::CreateAcrylicBrush, Operacao::PutBackgroundSource, Operacao::PutTintColor,
                      Operacao::PutTintOpacity, Operacao::PutFallbackColor, Operacao::GetTintColor,
                      Operacao::GetTintOpacity, Operacao::GetColor, Operacao::PutFill),
    [](const ::testing::TestParamInfo<Operacao>& i) { return "operacao" + std::to_string(static_cast<int>(i.param)); });

// A change of kind in which the k-th read of Fill fails, whichever it is (before our set, or
// after it, when the new brush is already in): the piece still knows which brush in Fill is
// its own, so a return gives the host's brush back, never one of ours.
TEST_F(Aparencias, TrocaDeTipoComUmaLeituraDoPreenchimentoFalhada) {
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE("leitura " + std::to_string(k));
        Retangulo r;
        Com<xaml::IBrush> original = standin::pincelSolido(argb(0xFF202020));
        auto p = peca(*ui, original, &r);
        pintar(*ui, p, argb(0xFFFF8000), true);
        standin::falhar(Operacao::GetFill, E_FAIL, k);
        ui->executar([&] { fronteira([&] { pintarPeca(p, acrilicoAzul, true); }, [](const ErroHost*) noexcept {}); });
        standin::limparFalhas();
        pintar(*ui, p, acrilicoAzul, true);
        EXPECT_EQ(standin::TipoDoPincel::Acrilico, standin::tipoDoPincel(fill(r).get()));
        pintar(*ui, p, std::nullopt, true);
        EXPECT_TRUE(mesmoObjeto(fill(r), original)) << "Fill: " << int(standin::tipoDoPincel(fill(r).get()));
        EXPECT_FALSE(p->pintada());
    }
}
