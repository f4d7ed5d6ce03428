#include <cmath>
#include <cstring>
#include <thread>

#include "painting/pintura.h"
#include "painting/tema.h"
#include "tests/tracking/cena.h"

using xaml::ElementTheme;

struct CorETema {
    unsigned argb;
    ElementTheme tema;
};
void PrintTo(const CorETema& c, std::ostream* os) { *os << std::hex << c.argb << std::dec << " -> " << static_cast<int>(c.tema); }
class TemaPorCor : public ::testing::TestWithParam<CorETema> {};

TEST_P(TemaPorCor, PeloContrasteWcag) {
    TemaOpcional t = temaParaCor(argb(GetParam().argb));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(GetParam().tema, *t);
}

INSTANTIATE_TEST_SUITE_P(Cores, TemaPorCor,
                         ::testing::Values(CorETema{0xFF000000, ElementTheme::Dark}, CorETema{0xFFFFFFFF, ElementTheme::Light},
                                           CorETema{0xFF7C7C7C, ElementTheme::Dark}, CorETema{0xFF7D7D7D, ElementTheme::Light},
                                           CorETema{0xFFFF0000, ElementTheme::Light}, CorETema{0xFF00FF00, ElementTheme::Light},
                                           CorETema{0xFF0000FF, ElementTheme::Dark}, CorETema{0xFF0078D7, ElementTheme::Dark},
                                           CorETema{0x80FFFFFF, ElementTheme::Light}, CorETema{0x80000000, ElementTheme::Dark}),
                         [](const ::testing::TestParamInfo<CorETema>& i) { return "argb" + ::testing::PrintToString(i.index); });

TEST(TemaPorCor, MenosDeMeioOpacaNaoDecide) {
    EXPECT_FALSE(temaParaCor(argb(0x7FFFFFFF)).has_value());
    EXPECT_FALSE(temaParaCor(argb(0x00000000)).has_value());
}

// The rule written out here, on a value the compiler cannot see, against the table the
// component keeps: every one of the 256 inputs must give the very same double.
TEST(TemaPorCor, TabelaLinearIgualARegraNosTodos256) {
    int diferentes = 0;
    for (int i = 0; i < 256; ++i) {
        volatile int entrada = i;
        double c = static_cast<BYTE>(entrada) / 255.0;
        double regra = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        double tabela = linear(static_cast<BYTE>(i));
        if (std::memcmp(&regra, &tabela, sizeof regra) != 0) {
            ++diferentes;
            ADD_FAILURE() << "canal " << i << ": tabela " << std::hexfloat << tabela << ", regra " << regra << std::defaultfloat;
        }
    }
    EXPECT_EQ(0, diferentes);
}

class Tema : public Cena {};

TEST_F(Tema, AplicaNaRaizDestaThreadJaEDasOutrasPelaFila) {
    auto outra = standin::ThreadDeUi::criar();
    Com<IInspectable> aqui, la, nuncaTocada;
    raiz(*ui, &aqui);
    raiz(*outra, &la, ElementTheme::Light, L"Taskbar.Search");

    ElementTheme logoDepois = ElementTheme::Default;
    ui->executar([&] {
        aplicarTema(ElementTheme::Dark);
        logoDepois = standin::temaDe(aqui.get());
    });
    EXPECT_EQ(ElementTheme::Dark, logoDepois);
    outra->esperarFila();
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(la.get()));

    // The same theme again sends nothing.
    long antes = standin::chamadas(standin::Operacao::TryEnqueue);
    ui->executar([&] { temaPelaCor(argb(0xFF000000)); });
    EXPECT_EQ(antes, standin::chamadas(standin::Operacao::TryEnqueue));
    EXPECT_EQ(1, standin::mudancasDeTema(aqui.get()));

    // Lifting gives each root its own theme back, Default included.
    ui->executar([] { restaurarTema(); });
    outra->esperarFila();
    EXPECT_EQ(ElementTheme::Default, standin::temaDe(aqui.get()));
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(la.get()));
    std::lock_guard<Trava> trava(travaDasListas);
    EXPECT_FALSE(temaAtualSobTrava().tema.has_value());
}

TEST_F(Tema, RaizQueNuncaRecebeuFicaIntocadaERaizMortaEPulada) {
    Com<IInspectable> viva;
    raiz(*ui, &viva);
    {
        Com<IInspectable> morta = elemento(ui.get(), L"SystemTray.SystemTrayFrame");
        reportar(*ui, morta.get(), L"SystemTray.SystemTrayFrame", L"");
    }
    ui->executar([] { restaurarTema(); });  // nothing in force: nothing sent
    EXPECT_EQ(0, standin::mudancasDeTema(viva.get()));
    bool erro = false;
    ui->executar([&] {
        try {
            aplicarTema(ElementTheme::Light);
        } catch (...) {
            erro = true;
        }
    });
    EXPECT_FALSE(erro);
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(viva.get()));
}

TEST_F(Tema, OverrideFicaEnquantoUmaPecaQualquerEstiverPintada) {
    auto outra = standin::ThreadDeUi::criar();
    Com<IInspectable> frame;
    raiz(*ui, &frame);
    auto a = peca(*ui, standin::pincelSolido(argb(0xFF202020)));
    auto b = peca(*outra, standin::pincelSolido(argb(0xFF202020)));
    ui->executar([&] { pintarPeca(a, argb(0xFFFFFFFF), true); });
    outra->executar([&] { pintarPeca(b, argb(0xFFFFFFFF), true); });
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(frame.get()));

    ui->executar([&] { pintarPeca(a, std::nullopt, true); });
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(frame.get()));
    outra->executar([&] { pintarPeca(b, std::nullopt, true); });
    ui->esperarFila();
    EXPECT_EQ(ElementTheme::Default, standin::temaDe(frame.get()));
}

TEST_F(Tema, FalhaAoDefinirOTemaMantemOAplicadoAnterior) {
    Com<IInspectable> frame;
    auto r = raiz(*ui, &frame);
    standin::falhar(standin::Operacao::PutRequestedTheme, E_FAIL);
    ui->executar([] { aplicarTema(ElementTheme::Dark); });
    EXPECT_FALSE(r->temaAplicado.has_value());
    ui->executar([] { aplicarTema(ElementTheme::Light); });
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(frame.get()));
}

// Several UI threads flipping the theme at once: every root ends with the override recorded last.
TEST_F(Tema, CadaRaizTerminaComOUltimoOverride) {
    constexpr int nThreads = 4;
    std::vector<std::unique_ptr<standin::ThreadDeUi>> uis;
    std::vector<Com<IInspectable>> frames;
    for (int i = 0; i < nThreads; ++i) {
        uis.push_back(standin::ThreadDeUi::criar());
        for (int k = 0; k < 3; ++k) {
            Com<IInspectable> f;
            raiz(*uis.back(), &f);
            frames.push_back(f);
        }
    }
    std::vector<std::thread> dirigentes;
    for (int i = 0; i < nThreads; ++i)
        dirigentes.emplace_back([&, i] {
            for (int volta = 0; volta < 200; ++volta)
                uis[i]->executar([&] {
                    aplicarTema((volta + i) % 3 == 0 ? ElementTheme::Light : ElementTheme::Dark);
                });
        });
    for (auto& t : dirigentes) t.join();
    for (auto& u : uis) u->esperarFila();
    TemaOpcional final;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        final = temaAtualSobTrava().tema;
    }
    ASSERT_TRUE(final.has_value());
    for (auto& f : frames) EXPECT_EQ(*final, standin::temaDe(f.get()));
}

// Theme flips while the other root's thread is busy: one handler waits there, not one per
// flip, and once free the root shows the last override.
TEST_F(Tema, ViradasComAOutraThreadOcupadaDeixamUmSoManipulador) {
    auto outra = standin::ThreadDeUi::criar();
    Com<IInspectable> la;
    raiz(*outra, &la);
    {
        Ocupada ocupada(*outra);
        ui->executar([] {
            for (int i = 0; i < 1001; ++i) aplicarTema(i % 2 ? ElementTheme::Light : ElementTheme::Dark);
        });
        EXPECT_EQ(1, outra->manipuladoresEsperando());
    }
    outra->esperarFila();
    EXPECT_EQ(1, outra->maximoEsperando());
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(la.get()));
    EXPECT_EQ(1, standin::mudancasDeTema(la.get()));
}

// A taskbar whose elements are destroyed while painted (its monitor unplugged) holds the
// override up no longer: when the other taskbar returns, its frames get their own theme back.
TEST_F(Tema, TaskbarDestruidaPintadaNaoSeguraOOverride) {
    auto outra = standin::ThreadDeUi::criar();
    Com<IInspectable> frame;
    raiz(*ui, &frame, ElementTheme::Light);
    auto fica = peca(*ui, standin::pincelSolido(argb(0xFF202020)));
    Retangulo r;
    auto vai = peca(*outra, standin::pincelSolido(argb(0xFF202020)), &r);
    ui->executar([fica] { pintarPeca(fica, argb(0xFF0078D7), true); });
    outra->executar([vai] { pintarPeca(vai, argb(0xFF0078D7), true); });
    ui->esperarFila();
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(frame.get()));

    esquecer(r);  // the second taskbar is gone
    ASSERT_TRUE(vai->pintada());
    ui->executar([&] { pintarPeca(fica, std::nullopt, true); });
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(frame.get()));
    std::lock_guard<Trava> trava(travaDasListas);
    EXPECT_FALSE(temaAtualSobTrava().tema.has_value());
}

// Destroyed painted pieces stay in the registry until registrations prune them; the end of
// every return walks the registry under its lock, and asks the host about each of them once,
// not at every return.
TEST_F(Tema, PecaPintadaMortaPerguntadaUmaVez) {
    Com<IInspectable> frame;
    raiz(*ui, &frame, ElementTheme::Light);
    std::vector<Retangulo> rs(20);
    for (auto& r : rs) {
        auto p = peca(*ui, standin::pincelSolido(argb(0xFF202020)), &r);
        ui->executar([p] { pintarPeca(p, argb(0xFF0078D7), true); });
    }
    for (auto& r : rs) esquecer(r);
    for (int volta = 0; volta < 3; ++volta) {
        standin::zerarContadores();
        ui->executar([] { restaurarTema(); });
        // the first time, each piece and the root that the lifted override reaches
        EXPECT_EQ(volta == 0 ? 20 + 1 : 0, standin::chamadas(standin::Operacao::Resolve)) << "return " << volta;
    }
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(frame.get()));
}

// With no colour left, the override held up only by a destroyed piece is lifted when the
// registry drops that piece, as the next taskbar element is found.
TEST_F(Tema, PodaDePecaPintadaMortaLevantaOOverride) {
    auto outra = standin::ThreadDeUi::criar();
    Com<IInspectable> frame;
    raiz(*ui, &frame, ElementTheme::Light);
    Retangulo r;
    auto vai = peca(*outra, standin::pincelSolido(argb(0xFF202020)), &r);
    outra->executar([vai] { pintarPeca(vai, argb(0xFF0078D7), true); });
    ui->esperarFila();
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(frame.get()));

    esquecer(r);
    peca(*ui, standin::pincelSolido(argb(0xFF202020)));  // a new taskbar's rectangle
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(frame.get()));
    EXPECT_EQ(1u, quantasPecas());
}

// The registry drops a destroyed painted piece of one UI thread while another registers:
// the record, with the brushes it holds, goes back to its own thread to be let go.
TEST_F(Tema, PodaDevolveORegistroASuaThread) {
    auto outra = standin::ThreadDeUi::criar();
    Retangulo r;
    auto vai = peca(*outra, standin::pincelSolido(argb(0xFF202020)), &r);
    outra->executar([vai] { pintarPeca(vai, argb(0xFF0078D7), true); });
    esquecer(r);
    vai.reset();
    standin::zerarLiberacoesForaDaDona();
    peca(*ui, standin::pincelSolido(argb(0xFF202020)));
    outra->esperarFila();
    EXPECT_EQ(1u, quantasPecas());
    EXPECT_EQ(0, standin::liberacoesForaDaDona());
}

// The host resets a frame's theme while the override is in force: the override is back at
// once. After release the frame shows the host's latest theme, as a local value where the
// host set one, and from its theme resource (cleared) where it had none.
TEST_F(Tema, AnfitriaoRedefineOTemaOOverrideVoltaEDepoisOUltimoDoAnfitriao) {
    Com<IInspectable> local, recurso;
    local = elemento(ui.get(), L"Taskbar.TaskbarFrame");
    standin::anfitriaoDefineTema(local.get(), ElementTheme::Light);
    recurso = elemento(ui.get(), L"SystemTray.SystemTrayFrame");
    standin::definirRecursosDeTema(recurso.get(), ElementTheme::Light, ElementTheme::Dark);
    for (auto& e : {local, recurso}) {
        ASSERT_EQ(S_OK, reportar(*ui, e.get(), e.get() == local.get() ? L"Taskbar.TaskbarFrame" : L"SystemTray.SystemTrayFrame", L""));
        mantidos.push_back(e);
    }
    ui->executar([] { aplicarTema(ElementTheme::Dark); });
    ASSERT_EQ(ElementTheme::Dark, standin::temaDe(local.get()));

    standin::anfitriaoDefineTema(local.get(), ElementTheme::Default);
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(local.get()));
    standin::mudarTemaDoSistema(ElementTheme::Light);  // the resource frame holds our local value
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(recurso.get()));
    standin::anfitriaoDefineTema(recurso.get(), ElementTheme::Light);  // the host sets one after all
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(recurso.get()));

    ui->executar([] { aplicarTema(std::nullopt); });
    EXPECT_EQ(ElementTheme::Default, standin::temaDe(local.get()));
    EXPECT_TRUE(standin::temaLocal(local.get()));
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(recurso.get()));
    EXPECT_TRUE(standin::temaLocal(recurso.get())) << "the host's last set was a local value";
    EXPECT_EQ(0, standin::ouvintes(local.get()));
    EXPECT_EQ(0, standin::ouvintes(recurso.get()));
}

// The host sets on a frame the very theme of the override: a set of the host's all the same,
// and its value is the one the release leaves, not the theme the frame had before.
TEST_F(Tema, AnfitriaoDefineOTemaDoOverrideEFicaComEle) {
    Com<IInspectable> frame = elemento(ui.get(), L"Taskbar.TaskbarFrame");
    standin::anfitriaoDefineTema(frame.get(), ElementTheme::Light);
    ASSERT_EQ(S_OK, reportar(*ui, frame.get(), L"Taskbar.TaskbarFrame", L""));
    mantidos.push_back(frame);
    ui->executar([] { aplicarTema(ElementTheme::Dark); });
    ASSERT_EQ(ElementTheme::Dark, standin::temaDe(frame.get()));

    standin::anfitriaoDefineTema(frame.get(), ElementTheme::Dark);
    ui->executar([] { aplicarTema(std::nullopt); });
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(frame.get()));
    EXPECT_TRUE(standin::temaLocal(frame.get()));
    EXPECT_EQ(0, standin::ouvintes(frame.get()));
}

// A frame whose theme comes from a theme resource: the release clears our value, and the frame
// follows the system theme again.
TEST_F(Tema, TemaDeRecursoVoltaVivo) {
    Com<IInspectable> frame = elemento(ui.get(), L"Taskbar.TaskbarFrame");
    standin::definirRecursosDeTema(frame.get(), ElementTheme::Light, ElementTheme::Dark);
    ASSERT_EQ(S_OK, reportar(*ui, frame.get(), L"Taskbar.TaskbarFrame", L""));
    mantidos.push_back(frame);
    ui->executar([] { aplicarTema(ElementTheme::Light); });
    standin::mudarTemaDoSistema(ElementTheme::Light);
    ui->executar([] { aplicarTema(std::nullopt); });
    EXPECT_FALSE(standin::temaLocal(frame.get()));
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(frame.get()));
    standin::mudarTemaDoSistema(ElementTheme::Dark);
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(frame.get()));
}
