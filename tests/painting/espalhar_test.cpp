#include <atomic>
#include <condition_variable>
#include <cstring>
#include <string>
#include <thread>

#include "channel/pedidos.h"
#include "channel/sessao.h"
#include "painting/espalhar.h"
#include "painting/pintura.h"
#include "painting/tema.h"
#include "tests/apoio/alocacoes.h"
#include "tests/channel/cores.h"
#include "tests/tracking/cena.h"

using xaml::Color;
using xaml::ElementTheme;
using standin::Operacao;

class Espalhar : public Cena {
protected:
    Color mostrada(const Retangulo& r) { return standin::corDoPincel(standin::preenchimentoDe(r.forma.get()).get()); }
};

TEST_F(Espalhar, SemPecasNadaEPostado) {
    definirPedido(1, argb(0xFF0078D7), true);
    espalhar();
    EXPECT_EQ(0, standin::chamadas(Operacao::TryEnqueue));
}

TEST_F(Espalhar, CadaThreadPintaAsSuasEONormalDevolve) {
    auto outra = standin::ThreadDeUi::criar();
    // A brush belongs to one UI thread: each taskbar has its own.
    Com<xaml::IBrush> original = standin::pincelSolido(argb(0xFF202020));
    Com<xaml::IBrush> originalDaOutra = standin::pincelSolido(argb(0xFF202020));
    Retangulo ra, rb;
    auto a = peca(*ui, original, &ra);
    auto b = peca(*outra, originalDaOutra, &rb, L"BackgroundStroke");
    Com<IInspectable> frame;
    raiz(*outra, &frame);

    definirPedido(7, argb(0xFF0078D7), true);
    espalhar();
    ui->esperarFila();
    outra->esperarFila();
    EXPECT_TRUE(a->animando);
    EXPECT_TRUE(b->animando);
    EXPECT_EQ(argb(0xFF0078D7), b->corPara);
    standin::avancarRelogio(800'000'000);
    ui->quadro();
    outra->quadro();
    EXPECT_EQ(argb(0xFF0078D7), mostrada(ra));
    EXPECT_EQ(argb(0xFF0078D7), mostrada(rb));
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(frame.get()));

    definirPedido(7, Color{}, false);
    espalhar();
    ui->esperarFila();
    outra->esperarFila();
    EXPECT_TRUE(a->restaurando);
    standin::avancarRelogio(800'000'000);
    ui->quadro();
    outra->quadro();
    outra->esperarFila();
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(ra.forma.get()), original));
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(rb.forma.get()), originalDaOutra));
    EXPECT_EQ(ElementTheme::Default, standin::temaDe(frame.get()));
}

// One handler per UI thread, on its way while the thread is busy, however many calls: when it
// runs it paints every piece of its thread with the colour in force then; a piece whose element
// has gone meanwhile is left alone.
TEST_F(Espalhar, UmManipuladorPorThreadPintaAsPecasDeAgora) {
    Retangulo ra;
    auto a = peca(*ui, standin::pincelSolido(argb(0xFF000000)), &ra);
    auto b = peca(*ui, standin::pincelSolido(argb(0xFF000000)));
    {
        Ocupada ocupada(*ui);
        definirPedido(1, argb(0xFFFF8000), true);
        espalhar();
        espalhar();
        EXPECT_EQ(1, ui->manipuladoresEsperando());
        esquecer(ra);
        definirPedido(1, argb(0xFF00FF00), true);
        espalhar();
        EXPECT_EQ(1, ui->manipuladoresEsperando());
    }
    ui->esperarFila();
    EXPECT_FALSE(a->pintada());
    EXPECT_TRUE(b->animando);
    EXPECT_EQ(argb(0xFF00FF00), b->corPara);
}

// While a thread's frames run, a change is posted to nobody: the next frame takes it. Once the
// frames stop, changes are posted again; one made in the last frame, before it stopped them, is
// taken by that frame.
TEST_F(Espalhar, QuadrosCorrendoTomamAMudancaSemManipulador) {
    auto p = peca(*ui, standin::pincelSolido(argb(0xFF000000)));
    definirPedido(1, argb(0xFF0078D7), true);
    espalhar();
    ui->esperarFila();
    ASSERT_EQ(1, ui->assinaturas());
    ui->quadro();  // frames run now
    standin::zerarContadores();
    definirPedido(1, argb(0xFFFF8000), true);
    espalhar();
    EXPECT_EQ(0, standin::chamadas(Operacao::TryEnqueue));
    EXPECT_EQ(argb(0xFF0078D7), p->corPara);
    ui->quadro();
    EXPECT_EQ(argb(0xFFFF8000), p->corPara);

    // A change inside the frame that ends the animation: the end of the frames takes it.
    bool mudou = false;
    standin::observar([&](const standin::Evento& e) {
        if (e.tipo != standin::Evento::CorDefinida || mudou) return;
        mudou = true;
        definirPedido(1, argb(0xFF00FF00), true);
        espalhar();  // sees the frames running: posts nothing
    });
    standin::avancarRelogio(900'000'000);
    ui->quadro();
    standin::observar(nullptr);
    EXPECT_TRUE(mudou);
    EXPECT_EQ(argb(0xFF00FF00), p->corPara);
    EXPECT_TRUE(p->animando);
    EXPECT_EQ(1, ui->assinaturas());
    EXPECT_EQ(0, standin::chamadas(Operacao::TryEnqueue));

    standin::avancarRelogio(900'000'000);
    ui->quadro();  // ends; from here on changes are posted
    EXPECT_EQ(0, ui->assinaturas());
    definirPedido(1, argb(0xFF123456), true);
    espalhar();
    EXPECT_EQ(1, standin::chamadas(Operacao::TryEnqueue));
    ui->esperarFila();
    EXPECT_EQ(argb(0xFF123456), p->corPara);
}

// A resolution that fails while a later rectangle registers is no proof that the painted one
// has gone: its record stays, and the return of the next command gives the host's brush back.
TEST_F(Espalhar, ResolucaoQueFalhaNaRegistracaoNaoLargaAPintada) {
    Com<xaml::IBrush> original = standin::pincelSolido(argb(0xFF202020));
    Retangulo r;
    auto p = peca(*ui, original, &r);
    definirPedido(1, argb(0xFF0078D7), true);
    espalhar();
    ui->esperarFila();
    ASSERT_TRUE(p->pintada());

    standin::falhar(Operacao::Resolve, E_FAIL);
    peca(*ui, nullptr, nullptr, L"BackgroundStroke");
    {
        std::lock_guard<Trava> trava(travaDasListas);
        EXPECT_EQ(1, p->falhas.seguidas) << "the failure did not reach the pruning";
        EXPECT_EQ(2u, pecas.size());
    }

    fecharPedido(1);
    espalhar();
    ui->esperarFila();
    standin::avancarRelogio(800'000'000);
    ui->quadro();
    EXPECT_FALSE(p->pintada());
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), original));
}

TEST_F(Espalhar, FilaQueRecusaEPuladaAsOutrasRecebem) {
    auto recusa = standin::ThreadDeUi::criar();
    auto a = peca(*ui, nullptr);
    auto b = peca(*recusa, nullptr);
    recusa->desligarFila();
    definirPedido(1, argb(0xFFFF8000), true);
    espalhar();
    ui->esperarFila();
    EXPECT_TRUE(a->pintada());
    EXPECT_FALSE(b->pintada());

    // An error result from one queue spares the others too.
    auto c = peca(*ui, nullptr);
    standin::falhar(Operacao::TryEnqueue, E_FAIL);
    definirPedido(1, argb(0xFF00FF00), true);
    espalhar();
    ui->esperarFila();
    EXPECT_TRUE(c->pintada());
    EXPECT_EQ(argb(0xFFFF8000), a->corPara) << "a's handler was the one refused";

    // A refused handler is not left counted as on its way: the next change reaches the piece.
    definirPedido(1, argb(0xFF0000FF), true);
    espalhar();
    ui->esperarFila();
    EXPECT_EQ(argb(0xFF0000FF), a->corPara);
    EXPECT_EQ(argb(0xFF0000FF), c->corPara);
}

// ---- Catch-up of new elements ------------------------------------------------------------

TEST_F(Espalhar, PecaNovaComCorEmVigorMostraJaSemAnimar) {
    Com<IInspectable> frame;
    raiz(*ui, &frame);
    definirPedido(3, argb(0xFFFFFFFF), true);
    Retangulo r;
    auto p = peca(*ui, standin::pincelSolido(argb(0xFF000000)), &r);
    EXPECT_FALSE(p->animando);
    EXPECT_EQ(argb(0xFFFFFFFF), mostrada(r));
    EXPECT_EQ(0, ui->assinaturas());
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(frame.get()));
}

TEST_F(Espalhar, PecaNovaSemCorNaoETocadaEDuplicadaNaoAlcanca) {
    Retangulo r;
    Com<xaml::IBrush> original = standin::pincelSolido(argb(0xFF000000));
    auto p = peca(*ui, original, &r);
    EXPECT_FALSE(p->pintada());
    EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(r.forma.get()), original));

    definirPedido(3, argb(0xFFFFFFFF), true);
    standin::zerarContadores();
    EXPECT_EQ(S_OK, reportar(*ui, r.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill"));
    EXPECT_EQ(0, standin::chamadas(Operacao::PutFill));
    EXPECT_EQ(0, standin::chamadas(Operacao::CreateInstanceWithColor));
}

TEST_F(Espalhar, RaizNovaComOverrideRecebeAntesDeVoltar) {
    Com<IInspectable> primeira;
    raiz(*ui, &primeira);
    ui->executar([] { aplicarTema(ElementTheme::Dark); });
    Com<IInspectable> nova = elemento(ui.get(), L"SystemTray.SystemTrayFrame");
    ElementTheme durante = ElementTheme::Default;
    ui->executar([&] {
        VisualElement ve{};
        std::wstring tipo = L"SystemTray.SystemTrayFrame";
        ve.Handle = standin::handleDe(nova.get());
        ve.Type = tipo.data();
        vigia->OnVisualTreeChange(ParentChildRelation{}, ve, VisualMutationAdd);
        durante = standin::temaDe(nova.get());  // before anything queued could run
    });
    EXPECT_EQ(ElementTheme::Dark, durante);

    // Without an override in force a new root is left alone.
    ui->executar([] { aplicarTema(std::nullopt); });
    Com<IInspectable> terceira;
    raiz(*ui, &terceira, ElementTheme::Light, L"Taskbar.Search");
    EXPECT_EQ(0, standin::mudancasDeTema(terceira.get()));
}

// ---- Many sessions at once ------------------------------------------------------------------

namespace {
// A scripted connection: each read hands out the next chunk, then the end.
class Roteiro final : public Conexao {
public:
    explicit Roteiro(std::vector<std::string> partes) : partes_(std::move(partes)) {}
    bool ler(void* destino, std::size_t maximo, std::size_t& lidos) noexcept override {
        lidos = 0;
        if (proxima_ == partes_.size()) return true;
        const std::string& p = partes_[proxima_++];
        lidos = p.size() < maximo ? p.size() : maximo;
        std::memcpy(destino, p.data(), lidos);
        std::this_thread::yield();
        return true;
    }
    void fechar() noexcept override { fechada = true; }
    bool fechada = false;

private:
    std::vector<std::string> partes_;
    std::size_t proxima_ = 0;
};
}  // namespace

TEST_F(Espalhar, MuitasSessoesAoMesmoTempoTerminamNaAparenciaPropria) {
    host::definirRelogio(nullptr);  // real time, real frames
    auto a = standin::ThreadDeUi::criar(true, standin::Quadros::TempoReal);
    auto b = standin::ThreadDeUi::criar(true, standin::Quadros::TempoReal);
    // one host brush per UI thread, shared by that thread's rectangles
    Com<xaml::IBrush> originais[2] = {standin::pincelAcrilico(argb(0xFF202020), 0.6),
                                      standin::pincelAcrilico(argb(0xFF202020), 0.6)};
    std::vector<std::shared_ptr<Peca>> todas;
    std::vector<Retangulo> rs(4);
    for (int i = 0; i < 4; ++i) todas.push_back(peca(i % 2 ? *a : *b, originais[i % 2], &rs[i]));
    Com<IInspectable> frame;
    raiz(*a, &frame);

    const char* cores[] = {"cor 0078d7\n", "cor ff8000\n", "normal\n", "cor 00ff00\r\n", "cor ffffff\n"};
    std::vector<std::thread> sessoes;
    for (int s = 0; s < 24; ++s)
        sessoes.emplace_back([&, s] {
            std::vector<std::string> partes;
            for (int k = 0; k < 8; ++k) partes.push_back(cores[(s + k) % 5]);
            Roteiro conexao(partes);
            sessaoDoCliente(conexao, 1000 + s);
            EXPECT_TRUE(conexao.fechada);
        });
    for (auto& t : sessoes) t.join();
    EXPECT_FALSE(corEfetiva().has_value());

    EXPECT_TRUE(apoio::esperarAte(
        [&] {
            for (auto& p : todas)
                if (p->pintada()) return false;
            return true;
        },
        20000));
    a->esperarFila();
    b->esperarFila();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(mesmoObjeto(standin::preenchimentoDe(rs[i].forma.get()), originais[i % 2])) << i;
    EXPECT_TRUE(apoio::esperarAte([&] { return standin::temaDe(frame.get()) == ElementTheme::Default; }, 5000));
}

// ---- Clients that flood -----------------------------------------------------------------------

namespace {

// A client writing as fast as it can: every read brings a full buffer of colour and
// "normal" lines. Halfway it says so and waits for `continuar`; then it goes on and ends.
class Enxurrada final : public Conexao {
public:
    Enxurrada(int leituras, unsigned semente, std::atomic<int>& naMetade, std::atomic<bool>& continuar)
        : leituras_(leituras), semente_(semente), naMetade_(naMetade), continuar_(continuar) {}
    bool ler(void* destino, std::size_t maximo, std::size_t& lidos) noexcept override {
        lidos = 0;
        if (feitas_ == leituras_) return true;
        if (++feitas_ == leituras_ / 2) {
            ++naMetade_;
            while (!continuar_) std::this_thread::yield();
        }
        std::string bloco;
        while (bloco.size() + 11 <= maximo) {
            semente_ = semente_ * 1103515245u + 12345u;
            char linha[16];
            if (semente_ % 4 == 0) {
                bloco += "normal\n";
            } else {
                std::snprintf(linha, sizeof linha, "cor %06x\n", (semente_ >> 8) & 0xFFFFFF);
                bloco += linha;
            }
        }
        std::memcpy(destino, bloco.data(), bloco.size());
        lidos = bloco.size();
        return true;
    }
    void fechar() noexcept override {}

private:
    int leituras_, feitas_ = 0;
    unsigned semente_;
    std::atomic<int>& naMetade_;
    std::atomic<bool>& continuar_;
};

}  // namespace

// Eight clients flood while both UI threads are busy, and go on once they are free: no queue
// ever holds more handlers than its thread has pieces and roots, and the colour shown at the
// end is that of the one client still holding a request.
// The thread of the pieces has a handler on its way (it is busy): a call has nothing to post,
// and allocates nothing.
TEST_F(Espalhar, NadaAPostarNadaAlocado) {
    std::vector<std::shared_ptr<Peca>> ps;
    for (int i = 0; i < 3; ++i) ps.push_back(peca(*ui, nullptr));
    definirPedido(1, argb(0xFF0078D7), true);
    Ocupada ocupada(*ui);
    espalhar();
    const long postados = standin::chamadas(Operacao::TryEnqueue);
    EXPECT_EQ(1, postados) << "one handler for the thread's three pieces";
    const long antes = apoio::alocacoesAteAgora();
    for (int i = 0; i < 100; ++i) {
        definirPedido(1, argb(0xFF000000u + static_cast<unsigned>(i)), true);
        espalhar();
    }
    EXPECT_EQ(0, apoio::alocacoesAteAgora() - antes);
    EXPECT_EQ(postados, standin::chamadas(Operacao::TryEnqueue));
    ocupada.soltar();
    ui->esperarFila();
    for (auto& p : ps) EXPECT_EQ(argb(0xFF000063), p->corPara) << "the handler on its way applies the last colour";
}

TEST_F(Espalhar, EnxurradaDeClientesNaoEncheAsFilas) {
    host::definirRelogio(nullptr);  // real time, real frames
    auto a = standin::ThreadDeUi::criar(true, standin::Quadros::TempoReal);
    auto b = standin::ThreadDeUi::criar(true, standin::Quadros::TempoReal);
    std::vector<Retangulo> rs(4);
    for (int i = 0; i < 4; ++i) peca(i % 2 ? *a : *b, standin::pincelSolido(argb(0xFF202020)), &rs[i]);
    Com<IInspectable> frameA, frameB;
    raiz(*a, &frameA);
    raiz(*b, &frameB);
    const long limitePorThread = 2 + 1;  // two pieces and one root on each

    abrirPedido(1);
    definirPedido(1, argb(0xFF123456), true);  // the client that holds on

    std::atomic<int> naMetade{0};
    std::atomic<bool> continuar{false};
    std::vector<std::thread> clientes;
    {
        Ocupada ocupadaA(*a), ocupadaB(*b);
        for (int c = 0; c < 8; ++c)
            clientes.emplace_back([&, c] {
                Enxurrada conexao(400, 77u + c, naMetade, continuar);
                sessaoDoCliente(conexao, 100 + c);
            });
        ASSERT_TRUE(apoio::esperarAte([&] { return naMetade == 8; }, 60000)) << "na metade: " << naMetade.load();
        EXPECT_LE(a->manipuladoresEsperando(), limitePorThread);
        EXPECT_LE(b->manipuladoresEsperando(), limitePorThread);
    }
    continuar = true;
    for (auto& t : clientes) t.join();
    definirPedido(1, argb(0xFF123456), true);  // the last command of all
    espalhar();

    EXPECT_LE(a->maximoEsperando(), limitePorThread);
    EXPECT_LE(b->maximoEsperando(), limitePorThread);
    EXPECT_TRUE(apoio::esperarAte(
        [&] {
            for (auto& r : rs)
                if (mostrada(r) != argb(0xFF123456)) return false;
            return true;
        },
        10000))
        << "mostrada: " << textoDaCor(mostrada(rs[0])) << " " << textoDaCor(mostrada(rs[1]));
    EXPECT_TRUE(apoio::esperarAte([&] {
        return standin::temaDe(frameA.get()) == ElementTheme::Dark && standin::temaDe(frameB.get()) == ElementTheme::Dark;
    }, 5000));
    fecharPedido(1);
    espalhar();
    a->esperarFila();
    b->esperarFila();
}

// A command reaches the UI threads without the registry lock: a registration under way (here,
// the lock held) neither delays it nor is delayed by it, and the records the registry keeps,
// dead ones included, are not walked for it.
TEST_F(Espalhar, NaoEsperaPelaTravaDosRegistros) {
    Retangulo r;
    auto p = peca(*ui, standin::pincelSolido(argb(0xFF000000)), &r);
    definirPedido(1, argb(0xFF0078D7), true);
    std::atomic<bool> feito{false};
    std::thread comando;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        comando = std::thread([&] {
            espalhar();
            feito = true;
        });
        for (int i = 0; i < 500 && !feito; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(4));
        EXPECT_TRUE(feito.load()) << "the command waited for the registry lock";
    }
    comando.join();
    ui->esperarFila();
    EXPECT_TRUE(p->animando);
    EXPECT_EQ(argb(0xFF0078D7), p->corPara);
}
