// A host that insists on its own value, in every way it can, meets a bounded contest that it
// wins: a few sets, the UI thread free, its value in place, one log line, and the next command
// tries again.
#include <string>

#include "channel/aparencia.h"
#include "channel/pedidos.h"
#include "painting/disputa.h"
#include "painting/espalhar.h"
#include "tests/tracking/cena_com_registro.h"

using xaml::ElementTheme;
using standin::Insistencia;
using standin::Operacao;

namespace {

constexpr std::int64_t ms = 1'000'000;
// Per command and element: our first set and one for each set of the host that is tolerated.
constexpr long limiteDeDefinicoes = insistenciasToleradas + 1;

struct CasoDeInsistencia {
    const char* nome;
    bool tema;         // the host insists on the frame's theme, else on the rectangle's fill
    Insistencia modo;
    bool primeira;     // it insists from before the first painting, else from a later moment
    // Later: the contest starts with a command for an acrylic look on the solid painted piece
    // (its own brush of the new kind goes in), not with a set of the host's.
    bool trocaDeTipo = false;
};

std::ostream& operator<<(std::ostream& os, const CasoDeInsistencia& c) { return os << c.nome; }

}  // namespace

class Insistente : public CenaComRegistro, public ::testing::WithParamInterface<CasoDeInsistencia> {
protected:
    // Runs the thread's queue until a round changes nothing (a host that posts its sets keeps
    // adding work); at most 50 rounds, so that a contest without end fails rather than hangs.
    void assentar() {
        for (int i = 0; i < 50; ++i) {
            const long antes = ui->manipuladoresExecutados() + standin::insistencias(alvo());
            ui->esperarFila();
            if (ui->manipuladoresExecutados() + standin::insistencias(alvo()) == antes) return;
        }
    }
    // A command as a client's line brings it, and the frames until its animation has ended.
    void comando() {
        definirPedido(1, Aparencia(tipoDosComandos, argb(0xFF0078D7)), true);
        espalhar();
        assentar();
        standin::avancarRelogio(900 * ms);
        ui->quadro();
        assentar();
    }
    IInspectable* alvo() const { return GetParam().tema ? frame.get() : r.forma.get(); }
    // Our sets of the property the host insists on.
    long nossasDefinicoes() const {
        long n = standin::chamadas(Operacao::SetValue) + standin::chamadas(Operacao::ClearValue);
        return n + standin::chamadas(GetParam().tema ? Operacao::PutRequestedTheme : Operacao::PutFill);
    }
    int linhasDaDisputa() {
        const std::string inicio = GetParam().tema ? "o anfitri\xC3\xA3o insiste no tema de Taskbar.TaskbarFrame \xE2\x80\x94"
                                                   : "o anfitri\xC3\xA3o insiste no preenchimento de BackgroundFill \xE2\x80\x94";
        int n = 0;
        for (const std::string& l : linhas()) n += l.rfind(inicio, 0) == 0;
        return n;
    }

    Retangulo r;
    Com<IInspectable> frame;
    Aparencia::Tipo tipoDosComandos = Aparencia::solida;
};

TEST_P(Insistente, ContendaLimitadaQueOAnfitriaoGanha) {
    const CasoDeInsistencia c = GetParam();
    const bool limpeza = c.modo == Insistencia::PorLimpeza;
    Com<xaml::IBrush> dele = standin::pincelSolido(argb(0xFF202020));
    Com<xaml::IBrush> claro = standin::pincelSolido(argb(0xFFF3F3F3)), escuro = standin::pincelSolido(argb(0xFF202020));
    // The host's own values: the rectangle's brush (a local value, or its theme resource when
    // the host insists by clearing), and the frame's Light (likewise).
    r = retangulo(*ui, L"BackgroundFill", !c.tema && limpeza ? nullptr : dele);
    if (!c.tema && limpeza) standin::definirRecursosDePreenchimento(r.forma.get(), claro.get(), escuro.get());
    frame = elemento(ui.get(), L"Taskbar.TaskbarFrame");
    if (c.tema && limpeza) {
        standin::definirRecursosDeTema(frame.get(), ElementTheme::Light, ElementTheme::Light);
    } else {
        standin::anfitriaoDefineTema(frame.get(), ElementTheme::Light);
    }
    ASSERT_EQ(S_OK, reportar(*ui, r.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill"));
    ASSERT_EQ(S_OK, reportar(*ui, frame.get(), L"Taskbar.TaskbarFrame", L""));
    std::shared_ptr<Peca> p;
    std::shared_ptr<Raiz> raiz;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        ASSERT_EQ(1u, pecas.size());
        ASSERT_EQ(1u, raizes.size());
        p = pecas.back();
        raiz = raizes.back();
    }
    auto insistir = [&] {
        if (c.tema) {
            standin::insistirNoTema(frame.get(), c.modo, ElementTheme::Light);
        } else {
            standin::insistirNoPreenchimento(r.forma.get(), c.modo, dele.get());
        }
    };
    auto valorDoAnfitriaoEmVigor = [&] {
        if (c.tema) {
            EXPECT_EQ(ElementTheme::Light, standin::temaDe(frame.get()));
            EXPECT_EQ(!limpeza, standin::temaLocal(frame.get()));
        } else {
            EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), limpeza ? escuro : dele));
            EXPECT_EQ(!limpeza, standin::preenchimentoLocal(r.forma.get()));
            EXPECT_FALSE(p->pintada());
            // Nothing painted is shown: the frame has its own theme back.
            EXPECT_EQ(ElementTheme::Light, standin::temaDe(frame.get()));
        }
        bool aplicado = true;
        ui->executar([&] { aplicado = raiz->temaAplicado.has_value(); });
        if (c.tema) {
            EXPECT_FALSE(aplicado) << "the root still counts the override as set";
        }
        EXPECT_EQ(0, ui->manipuladoresEsperando());
    };

    if (c.primeira) {
        insistir();
        standin::zerarContadores();
        comando();
    } else {
        comando();
        ASSERT_TRUE(p->pintada());
        ASSERT_EQ(ElementTheme::Dark, standin::temaDe(frame.get()));
        insistir();
        standin::zerarContadores();
        if (c.trocaDeTipo) {
            tipoDosComandos = Aparencia::acrilica;
            comando();
        } else if (c.tema) {
            // The host's first set of its own, outside any of ours.
            limpeza ? standin::anfitriaoLimpaTema(frame.get()) : standin::anfitriaoDefineTema(frame.get(), ElementTheme::Light);
        } else {
            limpeza ? standin::anfitriaoLimpaPreenchimento(r.forma.get())
                    : standin::anfitriaoDefinePreenchimento(r.forma.get(), dele.get());
        }
        assentar();
    }
    EXPECT_LE(nossasDefinicoes(), limiteDeDefinicoes);
    EXPECT_LE(standin::insistencias(alvo()), limiteDeDefinicoes);
    EXPECT_LE(standin::avisosAninhadosNoMaximo(), 3);
    valorDoAnfitriaoEmVigor();
    EXPECT_EQ(1, linhasDaDisputa());

    // The next command tries again with a fresh budget, and the host wins again; once said, the
    // log does not say it again.
    standin::zerarContadores();
    const long antes = standin::insistencias(alvo());
    comando();
    EXPECT_GE(nossasDefinicoes(), 1);
    EXPECT_LE(nossasDefinicoes(), limiteDeDefinicoes);
    EXPECT_LE(standin::insistencias(alvo()) - antes, limiteDeDefinicoes);
    valorDoAnfitriaoEmVigor();
    EXPECT_EQ(1, linhasDaDisputa());

    // A host that lets go: the next command paints and overrides again.
    standin::deixarDeInsistir(alvo());
    comando();
    EXPECT_TRUE(p->pintada());
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), p->pincelProprio));
    EXPECT_EQ(argb(0xFF0078D7), standin::corDoPincel(standin::preenchimentoDe(r.forma.get()).get()));
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(frame.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Modos, Insistente,
    ::testing::Values(CasoDeInsistencia{"PreenchimentoNoAvisoNaPrimeira", false, Insistencia::DentroDoAviso, true},
                      CasoDeInsistencia{"PreenchimentoNoAvisoDepois", false, Insistencia::DentroDoAviso, false},
                      CasoDeInsistencia{"PreenchimentoPelaFilaNaPrimeira", false, Insistencia::PelaFila, true},
                      CasoDeInsistencia{"PreenchimentoPelaFilaDepois", false, Insistencia::PelaFila, false},
                      CasoDeInsistencia{"PreenchimentoPorLimpezaNaPrimeira", false, Insistencia::PorLimpeza, true},
                      CasoDeInsistencia{"PreenchimentoPorLimpezaDepois", false, Insistencia::PorLimpeza, false},
                      CasoDeInsistencia{"PreenchimentoNoAvisoNaTrocaDeTipo", false, Insistencia::DentroDoAviso, false, true},
                      CasoDeInsistencia{"PreenchimentoPelaFilaNaTrocaDeTipo", false, Insistencia::PelaFila, false, true},
                      CasoDeInsistencia{"TemaNoAvisoNaPrimeira", true, Insistencia::DentroDoAviso, true},
                      CasoDeInsistencia{"TemaNoAvisoDepois", true, Insistencia::DentroDoAviso, false},
                      CasoDeInsistencia{"TemaPelaFilaNaPrimeira", true, Insistencia::PelaFila, true},
                      CasoDeInsistencia{"TemaPelaFilaDepois", true, Insistencia::PelaFila, false},
                      CasoDeInsistencia{"TemaPorLimpezaNaPrimeira", true, Insistencia::PorLimpeza, true},
                      CasoDeInsistencia{"TemaPorLimpezaDepois", true, Insistencia::PorLimpeza, false}),
    [](const ::testing::TestParamInfo<CasoDeInsistencia>& i) { return std::string(i.param.nome); });
