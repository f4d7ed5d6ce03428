// The replaced global operator new below counts allocations; GCC cannot see that the pair matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <atomic>
#include <thread>

#include "tests/apoio/alocacoes.h"
#include "host/host.h"
#include "tests/tracking/cena.h"
#include "tracking/guardar.h"

using xaml::ElementTheme;

// ---- Classification of single elements -------------------------------------------------

struct Caso {
    // Reported exactly as given, null included. Since an element needs some class, a null type
    // builds it as "x" while the report still carries the null.
    const wchar_t* tipo;
    const wchar_t* nome;
    ElementTheme tema;
    // Whether the element is built as a Shape. One row sets this to false on an otherwise perfect
    // piece, so the type string alone is shown not to be enough.
    bool forma;
    int ancestralDoFundo;  // depth of the "Taskbar.TaskbarBackground" ancestor, 0: none
    // Sizes of the two lists after the single report. They are totals, not differences, so a case
    // holds only if the fixture starts with both lists empty.
    int raizes, pecas;
};

// googletest picks this up by overload to describe a failing case. The null checks come first
// because building a wstring from a null pointer is undefined. Narrowing character by character is
// enough for the plain ASCII names in the table.
void PrintTo(const Caso& c, std::ostream* os) {
    std::wstring t = c.tipo ? c.tipo : L"(null)";
    std::wstring n = c.nome ? c.nome : L"(null)";
    *os << std::string(t.begin(), t.end()) << " / " << std::string(n.begin(), n.end()) << " theme "
        << static_cast<int>(c.tema) << " depth " << c.ancestralDoFundo;
}

class Classificacao : public Cena, public ::testing::WithParamInterface<Caso> {};

// Builds the element and its chain of parents, reports the element once and compares both list
// sizes. The report must answer S_OK for ignored elements too, so the counts alone tell a
// registration from a refusal.
TEST_P(Classificacao, DecideRaizPecaOuNada) {
    const Caso& c = GetParam();
    Com<IInspectable> e = elemento(ui.get(), c.tipo ? c.tipo : L"x", c.nome ? c.nome : L"", L"", c.tema, c.forma);
    std::vector<Com<IInspectable>> cadeia;
    Com<IInspectable> abaixo = e;
    // Links parents upwards from the element; only the outermost gets the background class. With
    // depth 12 the first eleven are plain grids and the twelfth is the background. With depth 0
    // the loop does not run and the element has no parent.
    for (int i = 1; i <= c.ancestralDoFundo; ++i) {
        bool fundo = i == c.ancestralDoFundo;
        Com<IInspectable> a = elemento(ui.get(), L"Windows.UI.Xaml.Controls.Grid", L"",
                                       fundo ? L"Taskbar.TaskbarBackground" : L"Windows.UI.Xaml.Controls.Grid");
        standin::definirPai(abaixo.get(), a.get());
        // Holds a reference to each ancestor until the test ends, so the chain stays whole during
        // the report whether or not a child keeps its parent alive.
        cadeia.push_back(a);
        abaixo = a;
    }
    EXPECT_EQ(S_OK, reportar(*ui, e.get(), c.tipo, c.nome));
    EXPECT_EQ(static_cast<std::size_t>(c.raizes), quantasRaizes());
    EXPECT_EQ(static_cast<std::size_t>(c.pecas), quantasPecas());
}

constexpr auto D = ElementTheme::Default, L = ElementTheme::Light, K = ElementTheme::Dark;
const wchar_t* const R = L"Windows.UI.Xaml.Shapes.Rectangle";

// The rows come in near pairs that differ in one property. A search box is a root with Light or
// Dark but not with Default, while a frame is one even with Default. Depths 12 and 13 fix the
// reach of the ancestor search: the twelfth parent still counts, the thirteenth does not. Case,
// trailing and leading spaces, and a longer type name each turn a match into nothing.
INSTANTIATE_TEST_SUITE_P(
    Casos, Classificacao,
    ::testing::Values(
        Caso{L"Taskbar.TaskbarFrame", L"", D, false, 0, 1, 0},
        Caso{L"SystemTray.SystemTrayFrame", L"", D, false, 0, 1, 0},
        Caso{L"Taskbar.TaskbarFrame", nullptr, D, false, 0, 1, 0},
        Caso{L"Taskbar.SearchBox", L"", D, false, 0, 0, 0},
        Caso{L"Taskbar.SearchBox", L"", L, false, 0, 1, 0},
        Caso{L"Taskbar.SearchBox", L"", K, false, 0, 1, 0},
        Caso{L"Taskbar.TaskbarFrameX", L"", D, false, 0, 0, 0},  // longer than a frame: no frame
        Caso{L"taskbar.taskbarframe", L"", D, false, 0, 0, 0},
        Caso{L"taskbar.taskbarframe", L"", L, false, 0, 0, 0},
        Caso{L"SystemTray.", L"", L, false, 0, 1, 0},
        Caso{L"SystemTray", L"", L, false, 0, 0, 0},
        Caso{L"Taskbar.", L"", K, false, 0, 1, 0},
        Caso{L"Taskbar", L"", K, false, 0, 0, 0},
        Caso{nullptr, L"", K, false, 0, 0, 0},
        Caso{R, L"BackgroundFill", D, true, 1, 0, 1},
        Caso{R, L"BackgroundStroke", D, true, 1, 0, 1},
        Caso{R, L"BackgroundFill", D, true, 12, 0, 1},
        Caso{R, L"BackgroundFill", D, true, 13, 0, 0},
        Caso{R, L"BackgroundFill", D, true, 0, 0, 0},
        Caso{R, L"backgroundfill", D, true, 1, 0, 0},
        Caso{R, L"BackgroundFill ", D, true, 1, 0, 0},
        Caso{R, L" BackgroundFill", D, true, 1, 0, 0},
        Caso{R, L"", D, true, 1, 0, 0},
        Caso{R, nullptr, D, true, 1, 0, 0},
        Caso{R, L"BackgroundFill", D, false, 1, 0, 0},  // not a Shape
        Caso{L"Windows.UI.Xaml.Shapes.Rectangle2", L"BackgroundFill", D, true, 1, 0, 0},
        Caso{L"Taskbar.Rectangle", L"BackgroundFill", D, true, 1, 0, 0}  // a root prefix is never a piece
        ),
    [](const ::testing::TestParamInfo<Caso>& i) { return "caso" + ::testing::PrintToString(i.index); });

TEST_F(Cena, AncestralComONomeMasNaoAClasseNaoFazPeca) {
    // Same shape as the accepted depth 1 row of the table, except that the background string is
    // the parent's name and its runtime class is a plain Grid. The piece must be refused on that
    // difference alone.
    Com<IInspectable> fundo = elemento(ui.get(), L"Windows.UI.Xaml.Controls.Grid", L"Taskbar.TaskbarBackground",
                                       L"Windows.UI.Xaml.Controls.Grid");
    Com<IInspectable> r = elemento(ui.get(), R, L"BackgroundFill", L"", D, true);
    standin::definirPai(r.get(), fundo.get());
    EXPECT_EQ(S_OK, reportar(*ui, r.get(), R, L"BackgroundFill"));
    EXPECT_EQ(0u, quantasPecas());
}

TEST_F(Cena, RemoveNadaMudaEHandleSemElementoEIgnorado) {
    Com<IInspectable> frame;
    raiz(*ui, &frame);
    ASSERT_EQ(1u, quantasRaizes());
    // A removal is answered with S_OK but leaves the record in place: records leave the list when
    // a later registration finds their element dead, not when the tree reports them gone.
    EXPECT_EQ(S_OK, reportar(*ui, frame.get(), L"Taskbar.TaskbarFrame", L"", VisualMutationRemove));
    EXPECT_EQ(1u, quantasRaizes());

    Com<IInspectable> outro = elemento(ui.get(), L"SystemTray.SystemTrayFrame");
    standin::adicionar(outro.get(), nullptr);
    // The handle has to be read between adding and removing. Afterwards it names an element that
    // is out of the tree, although `outro` still keeps the object itself alive.
    InstanceHandle h = standin::handleDe(outro.get());
    standin::remover(outro.get());
    // A value the callback would not return by chance, so the S_OK expected below proves that the
    // call ran and set it.
    HRESULT hr = 0x12345678;
    ui->executar([&] {
        std::wstring tipo = L"SystemTray.SystemTrayFrame";
        VisualElement ve{};
        ve.Handle = h;
        ve.Type = tipo.data();
        hr = vigia->OnVisualTreeChange(ParentChildRelation{}, ve, VisualMutationAdd);
    });
    EXPECT_EQ(S_OK, hr);
    // Still the frame from the start of the test. The tray type would have counted as a root had
    // its handle led to an element.
    EXPECT_EQ(1u, quantasRaizes());
}

// ---- Registration ------------------------------------------------------------------------

TEST_F(Cena, OMesmoElementoSobDoisHandlesFicaUmaVez) {
    Com<IInspectable> frame;
    raiz(*ui, &frame);
    // Each further report builds a new Raiz, but its `chave` is the element's identity, not the
    // handle. The index therefore finds the first record, that record resolves to the same
    // identity, and registrarNaLista returns false.
    EXPECT_EQ(S_OK, reportar(*ui, frame.get(), L"Taskbar.TaskbarFrame", L"", VisualMutationAdd, true));
    EXPECT_EQ(S_OK, reportar(*ui, frame.get(), L"Taskbar.TaskbarFrame", L""));
    EXPECT_EQ(1u, quantasRaizes());

    Retangulo r;
    peca(*ui, nullptr, &r);
    EXPECT_EQ(S_OK, reportar(*ui, r.forma.get(), R, L"BackgroundFill", VisualMutationAdd, true));
    EXPECT_EQ(1u, quantasPecas());
}

TEST_F(Cena, MortosSaemNaProximaRegistracaoDoMesmoTipo) {
    {
        Com<IInspectable> frame = elemento(ui.get(), L"Taskbar.TaskbarFrame");
        EXPECT_EQ(S_OK, reportar(*ui, frame.get(), L"Taskbar.TaskbarFrame", L""));
        Retangulo r = retangulo(*ui, L"BackgroundFill", nullptr);
        EXPECT_EQ(S_OK, reportar(*ui, r.forma.get(), R, L"BackgroundFill"));
    }  // both elements are gone now
    // Death alone removes nothing: the lists hold weak references, and a dead record stays counted
    // until a registration in its own list looks at it.
    ASSERT_EQ(1u, quantasRaizes());
    ASSERT_EQ(1u, quantasPecas());

    // A root registration prunes roots only.
    raiz(*ui, nullptr, ElementTheme::Default, L"SystemTray.SystemTrayFrame");
    // One dead root out and one new root in, so the size stays at 1. The dead piece is untouched
    // because each list is pruned through its own call of registrarNaLista.
    EXPECT_EQ(1u, quantasRaizes());
    EXPECT_EQ(1u, quantasPecas());

    // A duplicate still prunes its own list.
    Retangulo vivo;
    peca(*ui, nullptr, &vivo);
    EXPECT_EQ(1u, quantasPecas());
    EXPECT_EQ(S_OK, reportar(*ui, vivo.forma.get(), R, L"BackgroundFill"));
    EXPECT_EQ(1u, quantasPecas());
}

// A long list is looked at in turns, a few entries per registration: every dead entry is
// gone after enough registrations to have looked at each once, and the living keep their order.
TEST_F(Cena, ListaLongaPodadaPorVezesMantemAOrdem) {
    // Five times the eight entries examined per registration, so no single registration can look
    // at the whole list.
    constexpr int n = 40;
    std::vector<Retangulo> r(n);
    std::vector<Peca*> vivas;
    for (int i = 0; i < n; ++i) {
        auto p = peca(*ui, nullptr, &r[i]);
        // Indices 0, 3, ... 39 are the 14 to be forgotten; the other 26 are expected to remain, in
        // this order. Raw pointers are enough for comparing, as the records are owned by `pecas`.
        if (i % 3 != 0) vivas.push_back(p.get());
    }
    for (int i = 0; i < n; i += 3) esquecer(r[i]);
    // 40 / 8 + 1 gives six registrations, or 48 looks. Wherever the turn stands at the start, that
    // covers the 40 old entries and the at most five new ones met on the way.
    std::vector<Retangulo> novos(n / 8 + 1);  // 8 entries looked at per registration
    for (auto& novo : novos) vivas.push_back(peca(*ui, nullptr, &novo).get());
    std::vector<Peca*> agora;
    {
        // The list may be walked only under its lock; the comparison then works on the copied
        // pointers after it is released.
        std::lock_guard<Trava> trava(travaDasListas);
        for (auto& p : pecas) agora.push_back(p.get());
    }
    EXPECT_EQ(vivas.size(), agora.size());
    EXPECT_TRUE(vivas == agora) << "the living pieces are not all there in their order";
}

TEST_F(Cena, RetanguloSemFilaNaoEntraRaizEntraSemFila) {
    auto semFila = standin::ThreadDeUi::criar(false);
    // guardarPeca gives up on a null queue before it touches the list, so the report succeeds and
    // no piece appears.
    Retangulo r = retangulo(*semFila, L"BackgroundStroke", nullptr);
    EXPECT_EQ(S_OK, reportar(*semFila, r.forma.get(), R, L"BackgroundStroke"));
    EXPECT_EQ(0u, quantasPecas());

    // guardarRaiz has no such early return: the root goes in with an empty `fila`, and no theme
    // has been applied to it.
    Com<IInspectable> frame = elemento(semFila.get(), L"Taskbar.TaskbarFrame");
    EXPECT_EQ(S_OK, reportar(*semFila, frame.get(), L"Taskbar.TaskbarFrame", L""));
    ASSERT_EQ(1u, quantasRaizes());
    std::lock_guard<Trava> trava(travaDasListas);
    EXPECT_FALSE(raizes.front()->fila);
    EXPECT_FALSE(raizes.front()->temaAplicado.has_value());
}

TEST_F(Cena, RaizGuardaOTemaQueTinha) {
    // With Light set, a type that is not a frame qualifies as a root, and the theme read at
    // registration must be the one kept in `temaOriginal`.
    auto r = raiz(*ui, nullptr, ElementTheme::Light, L"Taskbar.Search");
    ASSERT_TRUE(r);
    EXPECT_EQ(ElementTheme::Light, r->temaOriginal);
    EXPECT_TRUE(mesmoObjeto(r->fila, ui->fila()));
}

struct Falha {
    standin::Operacao op;
    // Chooses the path under test: true reports a frame, which ends in guardarRaiz, and false
    // reports a rectangle, which ends in guardarPeca.
    bool raiz;
};
void PrintTo(const Falha& f, std::ostream* os) { *os << "op " << static_cast<int>(f.op) << (f.raiz ? " root" : " piece"); }
class FalhaNaRegistracao : public Cena, public ::testing::WithParamInterface<Falha> {};

TEST_P(FalhaNaRegistracao, NadaRegistradoEOk) {
    const Falha& f = GetParam();
    Com<IInspectable> e;
    Retangulo r;
    if (f.raiz) {
        e = elemento(ui.get(), L"Taskbar.TaskbarFrame");
    } else {
        r = retangulo(*ui, L"BackgroundFill", nullptr);
    }
    // Armed after the element is built, so that building it cannot use up the failure and the
    // report is what meets it.
    standin::falhar(f.op, E_ACCESSDENIED);
    HRESULT hr = f.raiz ? reportar(*ui, e.get(), L"Taskbar.TaskbarFrame", L"")
                        : reportar(*ui, r.forma.get(), R, L"BackgroundFill");
    // The host sees success even when the registration fails inside. The lists stay empty because
    // the weak reference, the queue and the theme are all obtained before registrarNaLista runs.
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(0u, quantasRaizes());
    EXPECT_EQ(0u, quantasPecas());
    // Exactly one call shows that the case really reached the failing operation, and that it was
    // not tried again.
    EXPECT_EQ(1, standin::chamadas(f.op));
}

// GetRequestedTheme is paired with a root because guardarRaiz reads the theme it must keep, which
// guardarPeca does not do. GetParent is paired with a piece, whose background ancestor has to be
// searched for.
INSTANTIATE_TEST_SUITE_P(Casos, FalhaNaRegistracao,
                         ::testing::Values(Falha{standin::Operacao::GetWeakReference, true},
                                           Falha{standin::Operacao::GetRequestedTheme, true},
                                           Falha{standin::Operacao::GetForCurrentThread, true},
                                           Falha{standin::Operacao::GetWeakReference, false},
                                           Falha{standin::Operacao::GetForCurrentThread, false},
                                           Falha{standin::Operacao::GetParent, false},
                                           Falha{standin::Operacao::GetRuntimeClassName, false},
                                           Falha{standin::Operacao::GetIInspectableFromHandle, false}),
                         [](const ::testing::TestParamInfo<Falha>& i) { return "caso" + ::testing::PrintToString(i.index); });

TEST_F(Cena, AdviseDoSitioRegistraAArvoreNaThreadDeCadaElemento) {
    auto outra = standin::ThreadDeUi::criar();
    Com<IInspectable> frame = elemento(ui.get(), L"Taskbar.TaskbarFrame");
    standin::adicionar(frame.get(), nullptr);
    Retangulo r = retangulo(*outra, L"BackgroundFill", nullptr);
    // The parent goes into the tree before its child, and both before the advise, so the watcher
    // learns of them from the service and not from a direct report.
    standin::adicionar(r.fundo.get(), nullptr);
    standin::adicionar(r.forma.get(), r.fundo.get());

    Com<IVisualTreeService3> servico;
    ASSERT_EQ(S_OK, sitio->QueryInterface(__uuidof(IVisualTreeService3), servico.putVoid()));
    ASSERT_EQ(S_OK, servico->AdviseVisualTreeChange(vigia.get()));
    // The elements belong to two different UI threads, so both registrations are awaited by
    // polling, for at most ten seconds.
    EXPECT_TRUE(apoio::esperarAte([&] { return quantasRaizes() == 1 && quantasPecas() == 1; }, 10000));

    std::lock_guard<Trava> trava(travaDasListas);
    ASSERT_EQ(1u, pecas.size());
    // `fila` is the queue of the thread that ran the registration. Matching it with the element's
    // own thread proves where each record was made.
    EXPECT_TRUE(mesmoObjeto(pecas.front()->fila, outra->fila()));
    EXPECT_TRUE(mesmoObjeto(raizes.front()->fila, ui->fila()));
}

// ---- The common path allocates nothing -------------------------------------------------------

TEST_F(Cena, ElementosSemInteresseNaoAlocamNemChamamOAnfitriao) {
    // Near misses of what is registered. The one exact type, the rectangle, meets only names that
    // are wrong by a letter, a capital or a suffix, so it is turned down by name.
    const wchar_t* tipos[] = {L"Windows.UI.Xaml.Controls.Grid", L"Taskbar", L"SystemTray", L"taskbar.TaskbarFrame",
                              L"Windows.UI.Xaml.Shapes.Rectangle", L"Windows.UI.Xaml.Controls.TextBlock", L""};
    const wchar_t* nomes[] = {L"", L"BackgroundFil", L"backgroundFill", L"BackgroundStroke2", L"Icon"};
    // Filled before the counting starts, so these copies are not measured. VisualElement also
    // wants writable character pointers, which the literals cannot give. The sizes 7 and 5 must
    // follow the two arrays above.
    std::wstring bufTipo[7], bufNome[5];
    for (int i = 0; i < 7; ++i) bufTipo[i] = tipos[i];
    for (int i = 0; i < 5; ++i) bufNome[i] = nomes[i];
    standin::zerarContadores();
    long antes = 0, depois = 0;
    HRESULT pior = S_OK;
    ui->executar([&] {
        // Both readings are taken inside the UI thread's task, which leaves out whatever handing
        // over the task allocates. Between them lie 1000 x 7 x 5 x 2 = 70,000 callbacks.
        antes = apoio::alocacoesAteAgora();
        for (int volta = 0; volta < 1000; ++volta)
            for (auto& t : bufTipo)
                for (auto& n : bufNome) {
                    VisualElement ve{};
                    ve.Handle = 42;
                    ve.Type = t.data();
                    ve.Name = n.data();
                    HRESULT hr = vigia->OnVisualTreeChange(ParentChildRelation{}, ve, VisualMutationAdd);
                    // Failures are only noted here and checked after the measured stretch, where
                    // an assertion's own allocations can do no harm.
                    if (hr != S_OK) pior = hr;
                    hr = vigia->OnVisualTreeChange(ParentChildRelation{}, ve, VisualMutationRemove);
                    if (hr != S_OK) pior = hr;
                }
        depois = apoio::alocacoesAteAgora();
    });
    EXPECT_EQ(S_OK, pior);
    EXPECT_EQ(0, depois - antes);
    EXPECT_EQ(0, standin::chamadas(standin::Operacao::GetIInspectableFromHandle));
}

// ---- Several UI threads registering while others read --------------------------------------

TEST_F(Cena, RegistracoesConcorrentesComLeitores) {
    constexpr int threads = 4, porThread = 25;
    std::vector<std::unique_ptr<standin::ThreadDeUi>> uis;
    for (int i = 0; i < threads; ++i) uis.push_back(standin::ThreadDeUi::criar());
    std::vector<std::vector<Retangulo>> criados(threads);
    std::vector<std::vector<Com<IInspectable>>> frames(threads);
    for (int i = 0; i < threads; ++i)
        for (int k = 0; k < porThread; ++k) {
            // Everything is created up front, so the threads below do nothing but report. The
            // vectors also keep the elements alive to the end, which is why no record may be
            // pruned from the final counts.
            criados[i].push_back(retangulo(*uis[i], k % 2 ? L"BackgroundFill" : L"BackgroundStroke", nullptr));
            frames[i].push_back(elemento(uis[i].get(), L"Taskbar.TaskbarFrame"));
        }

    std::atomic<bool> fim{false};
    std::thread leitor([&] {
        while (!fim.load()) {
            std::vector<std::shared_ptr<Peca>> copia;
            {
                std::lock_guard<Trava> trava(travaDasListas);
                // Copying shared pointers keeps the records alive after the lock is dropped, so
                // pintada() runs beside registrations still in progress, without holding them up.
                copia.assign(pecas.begin(), pecas.end());
            }
            for (auto& p : copia) (void)p->pintada();
        }
    });
    std::vector<std::thread> dirigentes;
    for (int i = 0; i < threads; ++i)
        dirigentes.emplace_back([&, i] {
            for (int k = 0; k < porThread; ++k) {
                const wchar_t* nome = k % 2 ? L"BackgroundFill" : L"BackgroundStroke";
                EXPECT_EQ(S_OK, reportar(*uis[i], criados[i][k].forma.get(), R, nome));
                EXPECT_EQ(S_OK, reportar(*uis[i], frames[i][k].get(), L"Taskbar.TaskbarFrame", L""));
            }
        });
    // The writers are joined first, so the reader works during all of their registrations. `fim`
    // must be set before the reader is joined, or its loop would not end.
    for (auto& t : dirigentes) t.join();
    fim = true;
    leitor.join();
    EXPECT_EQ(static_cast<std::size_t>(threads * porThread), quantasPecas());
    EXPECT_EQ(static_cast<std::size_t>(threads * porThread), quantasRaizes());
}

#ifndef _WIN32  // natively the lock knows its holder
// Other UI threads' frames wait on the registry lock while a registration holds it: under it a
// registration only relinks nodes it made before, so it allocates and frees nothing, however
// long the registry has grown (past the sizes where a vector doubles or a hash table rehashes),
// whether it appends, finds a duplicate, prunes the dead or meets a resolution that keeps failing.
TEST_F(Cena, RegistrarNaoAlocaNemSoltaSobATrava) {
    constexpr int n = 1200;
    std::vector<Retangulo> r(n);
    for (auto& e : r) e = retangulo(*ui, L"BackgroundFill", nullptr);
    std::vector<Com<IInspectable>> frames;
    for (int i = 0; i < 40; ++i) frames.push_back(elemento(ui.get(), L"Taskbar.TaskbarFrame"));
    struct Uso {
        const char* passo;
        int primeira = -1;
        long total = 0;
    };
    std::vector<Uso> usos;
    // Runs one pass of registrations on the UI thread and records how often the heap was used
    // under the watched lock, and at which index first. It calls guardarPeca and guardarRaiz
    // directly; entries already let go are skipped.
    auto registrarTodas = [&](const char* passo, int ate) {
        Uso u{passo};
        ui->executar([&] {
            for (int i = 0; i < ate; ++i) {
                const long antes = apoio::usosDoMonteSobTravaAteAgora();
                if (r[i].forma) guardarPeca(host::consultar<xaml::IShape>(r[i].forma.get()).get(), L"BackgroundFill");
                if (i < int(frames.size()) && frames[i])
                    guardarRaiz(host::consultar<xaml::IFrameworkElement>(frames[i].get()).get(), L"Taskbar.TaskbarFrame", L"");
                const long agora = apoio::usosDoMonteSobTravaAteAgora() - antes;
                if (agora && u.primeira < 0) u.primeira = i;
                u.total += agora;
            }
        });
        usos.push_back(u);
    };
    apoio::vigiarTrava(&travaDasListas);
    registrarTodas("appended", n);
    registrarTodas("duplicates", n);
    // Kills the pieces at 0, 3, ... 1197, which are 400. The ten frames at even indices below 20
    // are released on their own UI thread.
    for (int i = 0; i < n; i += 3) esquecer(r[i]);
    ui->executar([&] {
        for (int i = 0; i < 20; i += 2) frames[i] = nullptr;
    });
    // The 800 remaining pieces bring 6400 looks and the 30 remaining frames 240, more than enough
    // to pass over both lists and drop all the dead.
    registrarTodas("pruning the dead", n);
    standin::falhar(standin::Operacao::Resolve, E_FAIL, 1, true);
    // Here the 30 roots get 30 x 8 = 240 looks, eight each. That is past the three failures in a
    // row of falhasQueDuram, so the step that fills `duram` under the lock is measured too.
    registrarTodas("resolutions failing", 40);
    standin::limparFalhas();
    apoio::vigiarTrava(nullptr);
    for (const Uso& u : usos)
        EXPECT_EQ(0, u.total) << u.passo << ": " << u.total << " allocations or frees under a lock, the first at registration " << u.primeira;
    // (n + 2) / 3 rounds up to the number of multiples of three below n: 1202 / 3 = 400, leaving
    // 800. The 30 roots are 40 less the ten released.
    EXPECT_EQ(std::size_t(n - (n + 2) / 3), quantasPecas());
    EXPECT_EQ(30u, quantasRaizes());
    ui->executar([&] { frames.clear(); });
}
#endif

// A duplicate report whose check cannot resolve the record already there is still the same
// element: one record, not a second one that would paint over the first.
TEST_F(Cena, DuplicadoQueNaoSeResolveFicaUmaVez) {
    Retangulo r;
    peca(*ui, standin::pincelSolido(argb(0xFF202020)), &r);
    Com<IInspectable> frame = elemento(ui.get(), L"Taskbar.TaskbarFrame");
    ASSERT_EQ(S_OK, reportar(*ui, frame.get(), L"Taskbar.TaskbarFrame", L""));
    mantidos.push_back(frame);
    // From here every resolution fails until cleared. The look for dead entries keeps the record,
    // since a failure does not mean gone; then the index finds the same `chave`, its check fails
    // as well, and registrarNaLista returns false without appending.
    standin::falhar(standin::Operacao::Resolve, E_FAIL, 1, true);
    EXPECT_EQ(S_OK, reportar(*ui, r.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill"));
    EXPECT_EQ(S_OK, reportar(*ui, frame.get(), L"Taskbar.TaskbarFrame", L""));
    standin::limparFalhas();
    EXPECT_EQ(1u, quantasPecas());
    EXPECT_EQ(1u, quantasRaizes());
}
