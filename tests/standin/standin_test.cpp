// The contract of the XAML stand-in that the other suites build on.
#include <algorithm>
#include <atomic>
#include <cwchar>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/delegados.h"
#include "host/host.h"
#include "standin/standin.h"
#include "tests/apoio/apoio.h"

using standin::Operacao;
using standin::ThreadDeUi;
using xaml::Color;
using xaml::ElementTheme;

namespace {

// What this suite expects from a call made on a thread that does not own the object. Tests compare
// with it by equality, and most also check that `standin::violacoes()` rose.
constexpr HRESULT errThread = RPC_E_WRONG_THREAD;
// A code for injected failures. The top bit is set, so it counts as a failure. The literal does
// not fit a signed 32-bit HRESULT, hence the unsigned suffix and the cast.
constexpr HRESULT errTeste = static_cast<HRESULT>(0x80AB0001u);
// Start value for HRESULT variables filled in by a lambda on another thread. It equals none of the
// codes expected here, so an assignment that did not happen shows up in the comparison. Its top
// bit is clear, so SUCCEEDED() would accept it: compare by equality.
constexpr HRESULT naoPreenchido = 0x12345678;

template <class I>
Com<I> estatica(const wchar_t* classe) {
    HSTRING nome = nullptr;
    // The length leaves out the terminator, as WindowsCreateString requires. The HSTRING that
    // comes back is owned here and must be deleted.
    EXPECT_EQ(S_OK, WindowsCreateString(classe, static_cast<UINT32>(std::wcslen(classe)), &nome));
    Com<I> r;
    HRESULT hr = RoGetActivationFactory(nome, __uuidof(I), r.putVoid());
    // Deleted before the result is examined, so the string is freed on the failing path too.
    WindowsDeleteString(nome);
    EXPECT_EQ(S_OK, hr) << "activation of " << std::string(classe, classe + std::wcslen(classe));
    return r;
}

// Builds an element from a description. With `dona` null it belongs to no UI thread and answers on
// any. `forma` gives it IShape. `classe`, when not empty, is what GetRuntimeClassName answers in
// place of `tipo`. `semNome` makes the diagnostics report a null name, where an empty `nome` alone
// is reported as an empty string.
Com<IInspectable> elemento(ThreadDeUi* dona, const wchar_t* tipo, const wchar_t* nome = L"", bool forma = false,
                           const wchar_t* classe = L"", bool semNome = false) {
    standin::Elemento e;
    e.tipo = tipo;
    e.nome = nome;
    e.classe = classe;
    e.forma = forma;
    e.semNome = semNome;
    return standin::criarElemento(e, dona);
}

// COM identity: QueryInterface for IUnknown must give the same pointer whichever interface of an
// object it is asked through. The reference taken is dropped on return, so the result serves for
// comparison while someone else holds the object.
IUnknown* identidade(IUnknown* o) {
    Com<IUnknown> u;
    o->QueryInterface(__uuidof(IUnknown), u.putVoid());
    return u.get();  // the object is kept alive by the caller
}

// The raw buffer belongs to the HSTRING, so the text is copied before the string is deleted. A
// null HSTRING stands for the empty string and yields length 0.
std::wstring classeDe(IInspectable* o) {
    HSTRING s = nullptr;
    EXPECT_EQ(S_OK, o->GetRuntimeClassName(&s));
    UINT32 n = 0;
    const wchar_t* t = WindowsGetStringRawBuffer(s, &n);
    std::wstring r(t, n);
    WindowsDeleteString(s);
    return r;
}

// Cuts each wide character down to one byte, which is enough for the ASCII names used here and
// lets a failed comparison print as plain text.
std::string estreito(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class Standin : public ::testing::Test {
protected:
    void SetUp() override { standin::reiniciar(); }
    void TearDown() override { standin::reiniciar(); }
};

// ---- dispatcher queues ----------------------------------------------------------------

TEST_F(Standin, FilaExecutaEmOrdemNaPropriaThreadEDepoisDeDesligadaRecusa) {
    auto ui = ThreadDeUi::criar();
    Com<xaml::IDispatcherQueue> fila = ui->fila();
    ASSERT_TRUE(fila);

    std::mutex m;
    std::vector<int> ordem;
    std::vector<std::uint32_t> threads;
    // Atomic because the test thread sets it while the first handler is polling it on the UI
    // thread.
    std::atomic<bool> liberar{false};
    // The first handler blocks the thread, so the others are certainly run later, not inline.
    std::vector<Com<xaml::IDispatcherQueueHandler>> hs;
    for (int i = 0; i < 20; ++i) {
        // `i` is captured by value, so each handler keeps its own number. The rest is captured by
        // reference and must outlive the handlers.
        hs.push_back(host::manipuladorDeFila([&, i] {
            if (i == 0)
                while (!liberar.load()) std::this_thread::yield();
            // The test thread looks at `ordem` while handlers may still be running, so both sides
            // take the mutex.
            std::lock_guard<std::mutex> g(m);
            ordem.push_back(i);
            threads.push_back(host::idDestaThread());
        }));
    }
    for (auto& h : hs) {
        // 7 is neither of the two answers, so the check for 1 also proves that the call wrote the
        // output.
        boolean aceito = 7;
        ASSERT_EQ(S_OK, fila->TryEnqueue(h.get(), &aceito));
        EXPECT_EQ(1, aceito);
    }
    {
        std::lock_guard<std::mutex> g(m);
        // Handler 0 is still spinning or not yet started, and the queue runs one handler at a
        // time, so none has reached the push.
        EXPECT_TRUE(ordem.empty());
    }
    // Must come before `esperarFila`: handler 0 spins until this is set, and the wait would not
    // end.
    liberar = true;
    ui->esperarFila();
    std::vector<int> esperado(20);
    for (int i = 0; i < 20; ++i) esperado[i] = i;
    // The queue is drained by now, so the vectors are read without the mutex. The expected order
    // is 0, 1, ... 19, the order of enqueueing.
    EXPECT_EQ(esperado, ordem);
    for (auto t : threads) EXPECT_EQ(ui->id(), t);
    EXPECT_NE(ui->id(), host::idDestaThread());
    EXPECT_EQ(20, ui->manipuladoresExecutados());

    // Once shut down, the queue still answers S_OK and tells of the refusal through `aceito` = 0.
    // A caller that looks at the HRESULT alone would take the handler as queued. The count staying
    // at 20 shows that the refused handler did not run.
    ui->desligarFila();
    boolean aceito = 7;
    EXPECT_EQ(S_OK, fila->TryEnqueue(hs[1].get(), &aceito));
    EXPECT_EQ(0, aceito);
    ui->esperarFila();
    EXPECT_EQ(20u, ordem.size());
}

TEST_F(Standin, FilaAceitaDeQualquerThreadERespondeArgumentosNulos) {
    auto ui = ThreadDeUi::criar();
    Com<xaml::IDispatcherQueue> fila = ui->fila();
    std::atomic<int> rodados{0};
    // One handler object is queued 100 times, from 4 threads with 25 calls each. Each accepted
    // call must give one run, even though the object is the same.
    auto h = host::manipuladorDeFila([&] { ++rodados; });
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            for (int j = 0; j < 25; ++j) {
                boolean a = 0;
                fila->TryEnqueue(h.get(), &a);
            }
        });
    // Joined before the wait, so that all 100 calls have been made when `esperarFila` starts to
    // drain the queue.
    for (auto& t : ts) t.join();
    ui->esperarFila();
    EXPECT_EQ(100, rodados.load());
    boolean a = 7;
    // A null handler is an invalid argument, and the output is still written, going from 7 to 0. A
    // null output pointer gives E_POINTER even though the handler is good.
    EXPECT_EQ(E_INVALIDARG, fila->TryEnqueue(nullptr, &a));
    EXPECT_EQ(0, a);
    EXPECT_EQ(E_POINTER, fila->TryEnqueue(h.get(), nullptr));
}

TEST_F(Standin, GetForCurrentThreadDaAFilaDaThreadDeUiENadaNasOutras) {
    auto ui = ThreadDeUi::criar();
    // A UI thread made without a dispatcher queue, to tell "is a UI thread" apart from "has a
    // queue".
    auto semFila = ThreadDeUi::criar(false);
    EXPECT_FALSE(semFila->fila());
    auto estaticas = estatica<xaml::IDispatcherQueueStatics>(xaml::classeDispatcherQueue);
    ASSERT_TRUE(estaticas);

    // Calls GetForCurrentThread on the given UI thread, or on the calling thread when `t` is null.
    // Having no queue is not an error: the answer is S_OK with a null pointer. The output starts
    // as an impossible address, which shows that null was really written and not left over.
    auto perguntar = [&](ThreadDeUi* t) {
        HRESULT hr = naoPreenchido;
        auto* lixo = reinterpret_cast<xaml::IDispatcherQueue*>(0x1);
        xaml::IDispatcherQueue* r = lixo;
        // Writes to locals by reference, which works because `executar` returns only after the
        // function has run.
        auto f = [&] { hr = estaticas->GetForCurrentThread(&r); };
        if (t) {
            t->executar(f);
        } else {
            f();
        }
        EXPECT_EQ(S_OK, hr);
        EXPECT_NE(lixo, r);
        // Takes over the reference that the call handed out, without adding another.
        return Com<xaml::IDispatcherQueue>::attach(r);
    };
    // a new object on each call, the thread's queue by its identity
    Com<xaml::IDispatcherQueue> uma = perguntar(ui.get()), outra = perguntar(ui.get());
    ASSERT_TRUE(uma && outra);
    EXPECT_NE(uma.get(), outra.get());
    EXPECT_NE(ui->fila().get(), uma.get());
    // Interface pointers of the same queue may differ, so code that compares queues must go
    // through IUnknown, as here, and not compare the IDispatcherQueue pointers.
    EXPECT_EQ(identidade(ui->fila().get()), identidade(uma.get()));
    EXPECT_EQ(identidade(ui->fila().get()), identidade(outra.get()));
    EXPECT_EQ(identidade(ui->fila().get()), identidade(uma.as<IInspectable>().get()));
    EXPECT_TRUE(uma.as<IAgileObject>());
    // Asking a view for its own interface gives that same view back, not a third object.
    Com<xaml::IDispatcherQueue> deNovo = uma.as<xaml::IDispatcherQueue>();
    EXPECT_EQ(uma.get(), deNovo.get());
    std::atomic<int> rodados{0};
    boolean aceito = 7;
    // The test's only reference to the handler ends with this statement, so the queue must hold
    // its own until the handler has run.
    EXPECT_EQ(S_OK, uma->TryEnqueue(host::manipuladorDeFila([&] { ++rodados; }).get(), &aceito));
    EXPECT_EQ(1, aceito);
    ui->esperarFila();
    EXPECT_EQ(1, rodados.load());
    // Three ways of having no queue: a UI thread without one, the test's thread, and a plain new
    // thread.
    EXPECT_FALSE(perguntar(semFila.get()));
    EXPECT_FALSE(perguntar(nullptr));
    Com<xaml::IDispatcherQueue> daOutra;
    // Joined at once, so `daOutra` is fully written before it is read.
    std::thread([&] { daOutra = perguntar(nullptr); }).join();
    EXPECT_FALSE(daOutra);
}

// The component's own road: the real activation path (under Wine, RoGetActivationFactory
// of the system, reaching ulo-standin.dll through the prefix's registration).
TEST_F(Standin, FilaDestaThreadDoComponenteChegaAFilaDaThreadDeUi) {
    auto ui = ThreadDeUi::criar();
    Com<xaml::IDispatcherQueue> vista;
    bool falhou = false;
    ui->executar([&] {
        try {
            vista = host::filaDestaThread();
        } catch (const ErroHost& e) {
            falhou = true;
            ADD_FAILURE() << "filaDestaThread raised 0x" << std::hex << static_cast<unsigned>(e.codigo());
        }
    });
    EXPECT_FALSE(falhou);
    ASSERT_TRUE(vista);
    // The component receives a view of its own, so the match with the thread's queue is again made
    // by identity.
    EXPECT_EQ(identidade(ui->fila().get()), identidade(vista.get()));
}

// ---- frames ------------------------------------------------------------------------------

TEST_F(Standin, QuadrosNaThreadQueAssinouAteARemocaoFeitaDentroDoManipulador) {
    auto ui = ThreadDeUi::criar();
    auto alvo = estatica<xaml::ICompositionTargetStatics>(xaml::classeCompositionTarget);
    ASSERT_TRUE(alvo);

    std::vector<std::uint32_t> threadsA;
    int chamadasB = 0;
    // Both tokens start at -1. If the calls left them unwritten they would be equal, and the
    // inequality check below would catch it.
    EventRegistrationToken ta{-1}, tb{-1};
    auto a = host::manipuladorDeQuadro([&] { threadsA.push_back(host::idDestaThread()); });
    // Unsubscribes itself during its second call, while the frame is still going through the
    // subscribers. `tb` is captured by reference because its value is known only after
    // add_Rendering returns.
    auto b = host::manipuladorDeQuadro([&] {
        if (++chamadasB == 2) {
            EXPECT_EQ(S_OK, alvo->remove_Rendering(tb));
        }
    });
    HRESULT ha = naoPreenchido, hb = naoPreenchido;
    // Subscribing has to happen on the UI thread, since that is the thread whose frames will call
    // the handlers.
    ui->executar([&] {
        ha = alvo->add_Rendering(a.get(), &ta);
        hb = alvo->add_Rendering(b.get(), &tb);
    });
    ASSERT_EQ(S_OK, ha);
    ASSERT_EQ(S_OK, hb);
    EXPECT_NE(ta.value, tb.value);
    EXPECT_EQ(2, ui->assinaturas());
    EXPECT_TRUE(threadsA.empty());  // manual frames: nothing without quadro()

    // `a` runs in all 4 frames. `b` runs in frames 1 and 2 and removes itself in the second, so it
    // stays at 2 calls and one subscription is left. The vectors are read without a lock, so
    // `quadro` must have finished its handlers when it returns.
    for (int i = 0; i < 4; ++i) ui->quadro();
    EXPECT_EQ(4u, threadsA.size());
    for (auto t : threadsA) EXPECT_EQ(ui->id(), t);
    EXPECT_EQ(2, chamadasB);
    EXPECT_EQ(1, ui->assinaturas());
    EXPECT_EQ(4, ui->quadrosExecutados());

    // Unlike add_Rendering, removal is accepted from a thread other than the subscriber's.
    EXPECT_EQ(S_OK, alvo->remove_Rendering(ta));  // from another thread
    EXPECT_EQ(0, ui->assinaturas());
    // A frame with no subscribers: the count stays at 4, which shows that the removal took effect.
    ui->quadro();
    EXPECT_EQ(4u, threadsA.size());
}

TEST_F(Standin, QuadrosSoNumaThreadDeUiEEmTempoRealSozinhos) {
    auto alvo = estatica<xaml::ICompositionTargetStatics>(xaml::classeCompositionTarget);
    ASSERT_TRUE(alvo);
    auto h = host::manipuladorDeQuadro([] {});
    EventRegistrationToken t{-1};
    // This thread is not a UI thread, so the subscription is refused and recorded as a violation,
    // with a text that says which rule was broken.
    EXPECT_EQ(errThread, alvo->add_Rendering(h.get(), &t));
    EXPECT_EQ(1, standin::violacoes());
    EXPECT_EQ("add_Rendering off every UI thread", standin::primeiraViolacao());
    standin::zerarViolacoes();

    auto ui = ThreadDeUi::criar(true, standin::Quadros::TempoReal);
    // Atomic because in real-time mode the frames arrive by themselves while the test thread polls
    // the count.
    std::atomic<int> quadros{0};
    auto conta = host::manipuladorDeQuadro([&] { ++quadros; });
    HRESULT hr = naoPreenchido;
    ui->executar([&] { hr = alvo->add_Rendering(conta.get(), &t); });
    ASSERT_EQ(S_OK, hr);
    EXPECT_TRUE(apoio::esperarAte([&] { return quadros.load() >= 3; }));
    // Unsubscribed before the test ends: locals are destroyed in reverse order, so `quadros` goes
    // before `ui`, and a later frame would write to a dead counter.
    EXPECT_EQ(S_OK, alvo->remove_Rendering(t));
}

// ---- elements -----------------------------------------------------------------------------

TEST_F(Standin, ElementoTemIdentidadeEInterfacesDoSeuTipo) {
    auto ret = elemento(nullptr, L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill", true);
    // Type and runtime class differ here, as with a control derived from a framework type.
    // GetRuntimeClassName must give the class. The rectangle has no class set, so its type is
    // given.
    auto grade = elemento(nullptr, L"Windows.UI.Xaml.Controls.Grid", L"", false, L"Taskbar.TaskbarBackground");
    struct {
        IInspectable* e;
        bool forma;
        const wchar_t* classe;
    } casos[] = {{ret.get(), true, L"Windows.UI.Xaml.Shapes.Rectangle"},
                 {grade.get(), false, L"Taskbar.TaskbarBackground"}};
    for (auto& c : casos) {
        IUnknown* id = identidade(c.e);
        auto fe = host::consultar<xaml::IFrameworkElement>(c.e);
        auto fe2 = host::consultar<xaml::IFrameworkElement2>(c.e);
        auto dep = host::consultar<xaml::IDependencyObject>(c.e);
        auto fonte = host::consultar<IWeakReferenceSource>(c.e);
        ASSERT_TRUE(fe && fe2 && dep && fonte);
        EXPECT_TRUE(host::consultar<IAgileObject>(c.e));
        // The casts to IUnknown give the braced list a single type. Whichever interface is the
        // starting point, all must lead to the same identity.
        for (IUnknown* i : {static_cast<IUnknown*>(fe.get()), static_cast<IUnknown*>(fe2.get()),
                            static_cast<IUnknown*>(dep.get()), static_cast<IUnknown*>(fonte.get())})
            EXPECT_EQ(id, identidade(i));
        // IShape depends on the `forma` flag given at creation, not on the type's name.
        EXPECT_EQ(c.forma, bool(host::consultar<xaml::IShape>(c.e)));
        EXPECT_EQ(estreito(c.classe), estreito(classeDe(c.e)));
        // An element must refuse an interface that is not its own, or code that probes by
        // QueryInterface would mistake it for a brush.
        EXPECT_FALSE(host::consultar<xaml::IBrush>(c.e));
    }
}

TEST_F(Standin, ReferenciaFracaResolveEnquantoHaReferenciaForte) {
    auto ui = ThreadDeUi::criar();
    auto e = elemento(ui.get(), L"Taskbar.TaskbarFrame");
    IUnknown* id = identidade(e.get());
    Com<IWeakReference> fraca = host::referenciaFraca(e.get());
    ASSERT_TRUE(fraca);
    // resolved on another thread, as the component does
    Com<xaml::IFrameworkElement> r;
    // Resolving from a foreign thread is allowed. It hands back a strong reference, and the join
    // makes `r` ready to read.
    std::thread([&] { r = host::resolver<xaml::IFrameworkElement>(fraca.get()); }).join();
    ASSERT_TRUE(r);
    EXPECT_EQ(id, identidade(r.get()));
    // The element is alive but has no IShape, so a null from `resolver` does not by itself mean
    // that the element is gone.
    EXPECT_FALSE(host::resolver<xaml::IShape>(fraca.get()));  // not a shape
    r = nullptr;

    // Puts the element at the top of the tree, which takes a strong reference of its own. That is
    // why dropping `e` next does not destroy it.
    standin::adicionar(e.get(), nullptr);
    e = nullptr;  // the tree still holds it
    EXPECT_TRUE(host::resolver<IInspectable>(fraca.get()));
    // The test has already given up its own reference, so it gets the element back through the
    // weak one in order to name it to `remover`.
    auto devolta = host::resolver<IInspectable>(fraca.get());
    standin::remover(devolta.get());
    // The tree let go in `remover`, so this was the last strong reference and the element ends
    // here.
    devolta = nullptr;
    IInspectable* lixo = reinterpret_cast<IInspectable*>(0x1);
    // A dead element is not an error: Resolve answers S_OK and writes null. Callers have to check
    // the pointer and not just the HRESULT.
    EXPECT_EQ(S_OK, fraca->Resolve(__uuidof(IInspectable), &lixo));
    EXPECT_EQ(nullptr, lixo);
}

TEST_F(Standin, DoisHandlesDoMesmoElementoEFalhaDepoisDeRemovido) {
    auto sitio = standin::criarSitio();
    Com<IXamlDiagnostics> diag = sitio.as<IXamlDiagnostics>();
    ASSERT_TRUE(diag);
    auto e = elemento(nullptr, L"Taskbar.TaskbarFrame");
    standin::adicionar(e.get(), nullptr);
    // One element can have two handles. The second kind is asked for with `true` and stays the
    // same when asked for again, so elements must not be compared by handle.
    InstanceHandle h1 = standin::handleDe(e.get()), h2 = standin::handleDe(e.get(), true);
    EXPECT_NE(h1, h2);
    EXPECT_EQ(h2, standin::handleDe(e.get(), true));
    for (InstanceHandle h : {h1, h2}) {
        Com<IInspectable> o;
        EXPECT_EQ(S_OK, diag->GetIInspectableFromHandle(h, o.put()));
        ASSERT_TRUE(o);
        EXPECT_EQ(identidade(e.get()), identidade(o.get()));
    }
    // The test still holds `e`, so the failures that follow come from leaving the tree and not
    // from the element's destruction.
    standin::remover(e.get());
    IInspectable* lixo = reinterpret_cast<IInspectable*>(0x1);
    // The first handle stops resolving, and the output is set to null on failure too. A number
    // that was not handed out gets the same answer.
    EXPECT_EQ(E_INVALIDARG, diag->GetIInspectableFromHandle(h1, &lixo));
    EXPECT_EQ(nullptr, lixo);
    EXPECT_EQ(E_INVALIDARG, diag->GetIInspectableFromHandle(0xdead, &lixo));
}

TEST_F(Standin, AcessoresDoElementoSoNaThreadDona) {
    auto ui = ThreadDeUi::criar();
    auto ret = elemento(ui.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill", true);
    auto fe2 = host::consultar<xaml::IFrameworkElement2>(ret.get());
    auto forma = host::consultar<xaml::IShape>(ret.get());
    // Colour components go alpha, red, green, blue, so this is opaque blue.
    Com<xaml::IBrush> azul = standin::pincelSolido({255, 0, 0, 255});
    ASSERT_TRUE(fe2 && forma && azul);

    // Each call is wrapped in a lambda so that the same code can run first on the wrong thread and
    // then on the owner's.
    struct Caso {
        const char* nome;
        std::function<HRESULT()> chamar;
    } casos[] = {
        {"get_RequestedTheme", [&] { ElementTheme t; return fe2->get_RequestedTheme(&t); }},
        {"put_RequestedTheme", [&] { return fe2->put_RequestedTheme(ElementTheme::Dark); }},
        {"get_Fill", [&] { Com<xaml::IBrush> b; return forma->get_Fill(b.put()); }},
        {"put_Fill", [&] { return forma->put_Fill(azul.get()); }},
    };
    for (auto& c : casos) {
        // Read again on each turn because the violations add up. The wrong-thread call must add
        // exactly 1 and the call on the right thread must add none.
        long antes = standin::violacoes();
        EXPECT_EQ(errThread, c.chamar()) << c.nome << " off its thread";
        EXPECT_EQ(antes + 1, standin::violacoes()) << c.nome << " off its thread";
        HRESULT hr = naoPreenchido;
        ui->executar([&] { hr = c.chamar(); });
        EXPECT_EQ(S_OK, hr) << c.nome << " on its thread";
        EXPECT_EQ(antes + 1, standin::violacoes()) << c.nome << " on its thread";
    }
    standin::zerarViolacoes();
    EXPECT_EQ(ElementTheme::Dark, standin::temaDe(ret.get()));
    // put_RequestedTheme was called twice, once refused and once accepted. A count of 1 shows that
    // the refused call left the element alone.
    EXPECT_EQ(1, standin::mudancasDeTema(ret.get()));
    EXPECT_EQ(azul.get(), standin::preenchimentoDe(ret.get()).get());

    // what is set is what is read back, on the element's thread
    ElementTheme lido = ElementTheme::Default;
    Com<xaml::IBrush> fill;
    ui->executar([&] {
        fe2->put_RequestedTheme(ElementTheme::Light);
        fe2->get_RequestedTheme(&lido);
        // Null is a legal fill: it empties the shape, and get_Fill then gives back null.
        forma->put_Fill(nullptr);
        forma->get_Fill(fill.put());
    });
    EXPECT_EQ(ElementTheme::Light, lido);
    EXPECT_FALSE(fill);

    // an element without a UI thread answers anywhere
    auto solto = elemento(nullptr, L"Taskbar.TaskbarFrame");
    EXPECT_EQ(S_OK, host::consultar<xaml::IFrameworkElement2>(solto.get())->put_RequestedTheme(ElementTheme::Dark));
}

TEST_F(Standin, GetParentSobeUmNivelEEsqueceOPaiQueSeFoi) {
    auto ajudante = estatica<xaml::IVisualTreeHelperStatics>(xaml::classeVisualTreeHelper);
    ASSERT_TRUE(ajudante);
    auto pai = elemento(nullptr, L"Windows.UI.Xaml.Controls.Grid");
    auto filho = elemento(nullptr, L"Windows.UI.Xaml.Shapes.Rectangle", L"", true);
    standin::definirPai(filho.get(), pai.get());
    auto dep = host::consultar<xaml::IDependencyObject>(filho.get());
    Com<xaml::IDependencyObject> r;
    EXPECT_EQ(S_OK, ajudante->GetParent(dep.get(), r.put()));
    ASSERT_TRUE(r);
    EXPECT_EQ(identidade(pai.get()), identidade(r.get()));
    Com<xaml::IDependencyObject> acima;
    EXPECT_EQ(S_OK, ajudante->GetParent(r.get(), acima.put()));
    EXPECT_FALSE(acima);  // top
    // The child's link to its parent must not keep the parent alive. `r` still holds it at this
    // point, though.
    pai = nullptr;
    // `r.put()` has to let go of the old value before GetParent looks. That was the parent's last
    // reference, so the child now has no parent, which is answered with S_OK and null, as for an
    // element at the top.
    EXPECT_EQ(S_OK, ajudante->GetParent(dep.get(), r.put()));
    EXPECT_FALSE(r);
    EXPECT_EQ(E_NOTIMPL, ajudante->slot10());
}

// ---- brushes ------------------------------------------------------------------------------

TEST_F(Standin, CorMostradaPorCadaPincel) {
    // The colour that a brush shows. A solid brush multiplies its alpha by the opacity held within
    // 0 to 1: 200 at 0.5 gives 100, at 3.0 gives 200 and at -1.0 gives 0. An acrylic brush takes
    // its alpha from the tint opacity alone, ignoring the tint's own alpha of 10: 0.5 of 255 is
    // 127.5, rounded to 128. A gradient and a missing brush both give transparent black.
    struct Caso {
        const char* nome;
        Com<xaml::IBrush> pincel;
        Color esperada;
    } casos[] = {
        {"solid opaque", standin::pincelSolido({255, 1, 2, 3}), {255, 1, 2, 3}},
        {"solid half", standin::pincelSolido({200, 1, 2, 3}, 0.5), {100, 1, 2, 3}},
        {"solid over 1", standin::pincelSolido({200, 1, 2, 3}, 3.0), {200, 1, 2, 3}},
        {"solid negative", standin::pincelSolido({200, 1, 2, 3}, -1.0), {0, 1, 2, 3}},
        {"acrylic", standin::pincelAcrilico({10, 4, 5, 6}, 0.5), {128, 4, 5, 6}},
        {"acrylic over 1", standin::pincelAcrilico({10, 4, 5, 6}, 2.0), {255, 4, 5, 6}},
        {"gradient", standin::pincelGradiente(), {0, 0, 0, 0}},
        {"none", nullptr, {0, 0, 0, 0}},
    };
    for (auto& c : casos) EXPECT_EQ(c.esperada, standin::corDoPincel(c.pincel.get())) << c.nome;

    // The checks from here on pick rows by position: 4 is the acrylic at 0.5, 6 the gradient, 1
    // the solid at half opacity. A row inserted above them shifts these numbers.
    auto acr = host::consultar<xaml::IAcrylicBrush>(casos[4].pincel.get());
    ASSERT_TRUE(acr);
    // The host reads the tint as it was set, alpha 10 included, and not the combined colour that
    // `corDoPincel` computed above.
    EXPECT_EQ(Color({10, 4, 5, 6}), host::corDaTinta(acr.get()));
    EXPECT_EQ(0.5, host::opacidadeDaTinta(acr.get()));
    EXPECT_FALSE(host::consultar<xaml::ISolidColorBrush>(casos[4].pincel.get()));
    EXPECT_FALSE(host::consultar<xaml::ISolidColorBrush>(casos[6].pincel.get()));
    EXPECT_EQ(0.5, host::opacidade(casos[1].pincel.get()));
}

TEST_F(Standin, FabricaDePinceisEObservacaoDaCorEmCadaForma) {
    auto fabrica = estatica<xaml::ISolidColorBrushFactory>(xaml::classeSolidColorBrush);
    ASSERT_TRUE(fabrica);
    EXPECT_TRUE(fabrica.as<IActivationFactory>());
    auto ui = ThreadDeUi::criar();
    Com<xaml::ISolidColorBrush> pincel;
    HRESULT hr = naoPreenchido;
    Color lida{};
    // Made and read in the same lambda because the brush belongs to the UI thread that made it,
    // and get_Color is refused elsewhere.
    ui->executar([&] {
        hr = fabrica->CreateInstanceWithColor({255, 9, 8, 7}, pincel.put());
        if (pincel) lida = host::corDoPincel(pincel.get());
    });
    ASSERT_EQ(S_OK, hr);
    ASSERT_TRUE(pincel);
    EXPECT_EQ(1, standin::pincelCriados());
    EXPECT_EQ(Color({255, 9, 8, 7}), lida);
    auto brush = host::consultar<xaml::IBrush>(pincel.get());

    auto a = elemento(ui.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill", true);
    auto b = elemento(ui.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundStroke", true);
    auto c = elemento(ui.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"", true);
    // `a` and `b` share one brush and `c` has another. A colour change must therefore be told once
    // for each shape that shows the brush: two events, with none for `c`.
    standin::definirPreenchimento(a.get(), brush.get());
    standin::definirPreenchimento(b.get(), brush.get());
    standin::definirPreenchimento(c.get(), standin::pincelSolido({255, 0, 0, 0}).get());

    std::vector<standin::Evento> vistos;
    ui->executar([&] {
        // Observation is switched on and off around the first change only, so the change to {255,
        // 2, 2, 2} must leave no event. `vistos` needs no lock, as it is filled inside `executar`
        // and read afterwards.
        standin::observar([&](const standin::Evento& ev) { vistos.push_back(ev); });
        host::definirCorDoPincel(pincel.get(), {255, 1, 1, 1});
        standin::observar(nullptr);
        host::definirCorDoPincel(pincel.get(), {255, 2, 2, 2});
    });

    ASSERT_EQ(2u, vistos.size());
    std::vector<IInspectable*> elementos;
    for (auto& ev : vistos) {
        EXPECT_EQ(standin::Evento::CorDefinida, ev.tipo);
        EXPECT_EQ(Color({255, 1, 1, 1}), ev.cor);
        elementos.push_back(ev.elemento);
    }
    // Sorted because the order in which the sharing shapes are told is not part of the contract.
    std::sort(elementos.begin(), elementos.end());
    std::vector<IInspectable*> esperados{a.get(), b.get()};
    std::sort(esperados.begin(), esperados.end());
    EXPECT_EQ(esperados, elementos);
}

// The composable factory, called as the component calls it (no outer object): the brush and,
// in `inner`, a reference of its own; an outer object is refused, and so is a thread of no UI.
TEST_F(Standin, FabricaDoAcrilicoSemAgregacao) {
    auto fabrica = estatica<xaml::IAcrylicBrushFactory>(xaml::classeAcrylicBrush);
    ASSERT_TRUE(fabrica);
    // Impossible addresses, put back before later calls, so that each refusal must be seen to
    // write null into its outputs.
    auto* lixoI = reinterpret_cast<IInspectable*>(0x1);
    auto* lixoA = reinterpret_cast<xaml::IAcrylicBrush*>(0x1);
    IInspectable* interno = lixoI;
    xaml::IAcrylicBrush* feito = lixoA;
    EXPECT_EQ(errThread, fabrica->CreateInstance(nullptr, &interno, &feito));
    EXPECT_EQ(nullptr, interno);
    EXPECT_EQ(nullptr, feito);
    EXPECT_EQ("AcrylicBrush made off every UI thread", standin::primeiraViolacao());
    // The missing output is noticed before the wrong thread, which is why the answer is E_POINTER
    // although this is still the test's thread.
    EXPECT_EQ(E_POINTER, fabrica->CreateInstance(nullptr, nullptr, nullptr));

    auto ui = ThreadDeUi::criar();
    // Taken as a baseline so that the checks below measure the difference and do not depend on
    // acrylic brushes already alive.
    const long vivos = standin::acrilicosVivos();
    HRESULT agregado = naoPreenchido, hr = naoPreenchido, falhou = naoPreenchido;
    Com<xaml::IAcrylicBrush> pincel;
    ui->executar([&] {
        interno = lixoI;
        feito = lixoA;
        // The gradient serves merely as some COM object to pass as the outer one. Its kind plays
        // no part.
        Com<xaml::IBrush> fora = standin::pincelGradiente();
        agregado = fabrica->CreateInstance(fora.get(), &interno, &feito);
        // Makes just the next creation fail. The call after that must succeed without any clean-up
        // in between.
        standin::falhar(Operacao::CreateAcrylicBrush, errTeste);
        falhou = fabrica->CreateInstance(nullptr, nullptr, pincel.put());
        interno = lixoI;
        hr = fabrica->CreateInstance(nullptr, &interno, pincel.put());
    });
    EXPECT_EQ(CLASS_E_NOAGGREGATION, agregado);
    EXPECT_EQ(nullptr, feito);
    EXPECT_EQ(errTeste, falhou);
    EXPECT_EQ(2, standin::violacoes());
    standin::zerarViolacoes();
    ASSERT_EQ(S_OK, hr);
    ASSERT_TRUE(pincel);
    ASSERT_NE(lixoI, interno);
    ASSERT_NE(nullptr, interno);
    // With no outer object, `inner` is the brush itself seen through another interface, not a
    // second object.
    EXPECT_EQ(identidade(pincel.get()), identidade(interno));
    // `inner` came with a reference of its own. If it were not released, the brush would outlive
    // the test's pointers and the count at the end would not return to the baseline.
    interno->Release();
    // Three creations were tried on the UI thread, but the aggregated one and the injected failure
    // do not count.
    EXPECT_EQ(1, standin::acrilicosCriados());
    EXPECT_EQ(0, standin::pincelCriados());
    EXPECT_EQ(vivos + 1, standin::acrilicosVivos());
    EXPECT_EQ(L"Windows.UI.Xaml.Media.AcrylicBrush", classeDe(pincel.get()));
    EXPECT_FALSE(host::consultar<xaml::ISolidColorBrush>(pincel.get()));
    EXPECT_TRUE(host::consultar<xaml::IBrush>(pincel.get()));
    // The fallback colour is set through this base interface, which an acrylic brush has and a
    // solid one does not.
    auto composicao = host::consultar<xaml::IXamlCompositionBrushBase>(pincel.get());
    ASSERT_TRUE(composicao);
    EXPECT_FALSE(host::consultar<xaml::IXamlCompositionBrushBase>(standin::pincelSolido({255, 1, 1, 1}).get()));

    auto forma = elemento(ui.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill", true);
    auto brush = host::consultar<xaml::IBrush>(pincel.get());
    standin::definirPreenchimento(forma.get(), brush.get());
    // Filled with values that differ from a new brush's, so that `lerAcrilico` has to overwrite
    // the source and the opacity for the next checks to pass.
    standin::Acrilico a{xaml::AcrylicBackgroundSource::HostBackdrop, {1, 1, 1, 1}, -1, {1, 1, 1, 1}};
    ASSERT_TRUE(standin::lerAcrilico(brush.get(), a));
    EXPECT_EQ(xaml::AcrylicBackgroundSource::Backdrop, a.fonte) << "until it is set";
    EXPECT_EQ(1.0, a.opacidadeDaTinta);

    std::vector<standin::Evento> vistos;
    HRESULT invalida = naoPreenchido;
    ui->executar([&] {
        standin::observar([&](const standin::Evento& ev) { vistos.push_back(ev); });
        EXPECT_EQ(S_OK, pincel->put_BackgroundSource(xaml::AcrylicBackgroundSource::HostBackdrop));
        // 7 is outside the enumeration. The call is refused and the source stays HostBackdrop, as
        // read back below.
        invalida = pincel->put_BackgroundSource(static_cast<xaml::AcrylicBackgroundSource>(7));
        EXPECT_EQ(S_OK, pincel->put_TintColor({255, 0x00, 0x78, 0xD7}));
        EXPECT_EQ(S_OK, pincel->put_TintOpacity(0.8));
        EXPECT_EQ(S_OK, composicao->put_FallbackColor({204, 0x00, 0x78, 0xD7}));
        standin::observar(nullptr);
    });
    EXPECT_EQ(E_INVALIDARG, invalida);
    ASSERT_TRUE(standin::lerAcrilico(brush.get(), a));
    EXPECT_EQ(xaml::AcrylicBackgroundSource::HostBackdrop, a.fonte);
    EXPECT_EQ(Color({255, 0x00, 0x78, 0xD7}), a.tinta);
    EXPECT_EQ(0.8, a.opacidadeDaTinta);
    EXPECT_EQ(Color({204, 0x00, 0x78, 0xD7}), a.reserva);
    // The shown alpha is the tint opacity applied to 255: 0.8 times 255 is 204.
    EXPECT_EQ(Color({204, 0x00, 0x78, 0xD7}), standin::corDoPincel(brush.get()));
    // The tint and its opacity change what the shape shows; the source and the fallback do not.
    ASSERT_EQ(2u, vistos.size());
    // The first event comes from put_TintColor, with the opacity still at its initial 1.0 and so
    // alpha 255. The second comes from put_TintOpacity(0.8), which brings it to 204.
    EXPECT_EQ(Color({255, 0x00, 0x78, 0xD7}), vistos[0].cor);
    EXPECT_EQ(Color({204, 0x00, 0x78, 0xD7}), vistos[1].cor);
    for (auto& ev : vistos) {
        EXPECT_EQ(standin::Evento::CorDefinida, ev.tipo);
        EXPECT_EQ(standin::TipoDoPincel::Acrilico, ev.pincel);
        EXPECT_EQ(forma.get(), ev.elemento);
    }
    EXPECT_EQ(standin::TipoDoPincel::Acrilico, standin::tipoDoPincel(brush.get()));

    // The shape holds a reference to its fill, so it must let go first or the brush would survive
    // the releases that follow.
    standin::definirPreenchimento(forma.get(), nullptr);
    // The remaining pointers are dropped on the thread that made the brush, because a last release
    // elsewhere is counted as a breach. The number alive must then be back at the baseline.
    ui->executar([&] {
        brush = nullptr;
        composicao = nullptr;
        pincel = nullptr;
    });
    EXPECT_EQ(vivos, standin::acrilicosVivos());
}

// ---- what the framework refuses -------------------------------------------------------------

TEST_F(Standin, PincelSoNaThreadDeUiQueOFez) {
    auto fabrica = estatica<xaml::ISolidColorBrushFactory>(xaml::classeSolidColorBrush);
    ASSERT_TRUE(fabrica);
    auto* lixo = reinterpret_cast<xaml::ISolidColorBrush*>(0x1);
    xaml::ISolidColorBrush* feito = lixo;
    EXPECT_EQ(errThread, fabrica->CreateInstanceWithColor({255, 1, 2, 3}, &feito));
    EXPECT_EQ(nullptr, feito);
    EXPECT_EQ(1, standin::violacoes());
    EXPECT_EQ("SolidColorBrush made off every UI thread", standin::primeiraViolacao());
    // A refused creation does not count as a brush made.
    EXPECT_EQ(0, standin::pincelCriados());

    auto ui = ThreadDeUi::criar();
    auto outra = ThreadDeUi::criar();
    Com<xaml::ISolidColorBrush> solido;
    Com<xaml::IBrush> acrilico;
    ui->executar([&] {
        fabrica->CreateInstanceWithColor({255, 1, 2, 3}, solido.put());
        acrilico = standin::pincelAcrilico({255, 4, 5, 6}, 0.5);
    });
    ASSERT_TRUE(solido && acrilico);
    auto tinta = host::consultar<xaml::IAcrylicBrush>(acrilico.get());
    auto base = host::consultar<xaml::IBrush>(solido.get());
    ASSERT_TRUE(tinta && base);
    struct Caso {
        const char* nome;
        std::function<HRESULT()> chamar;
    } casos[] = {
        {"get_Color", [&] { Color c{}; return solido->get_Color(&c); }},
        {"put_Color", [&] { return solido->put_Color({255, 7, 7, 7}); }},
        {"get_Opacity", [&] { double o = 0; return base->get_Opacity(&o); }},
        {"get_TintColor", [&] { Color c{}; return tinta->get_TintColor(&c); }},
        {"put_TintColor", [&] { return tinta->put_TintColor({255, 7, 7, 7}); }},
        {"get_TintOpacity", [&] { double o = 0; return tinta->get_TintOpacity(&o); }},
        {"put_TintOpacity", [&] { return tinta->put_TintOpacity(0.25); }},
        {"put_BackgroundSource", [&] { return tinta->put_BackgroundSource(xaml::AcrylicBackgroundSource::HostBackdrop); }},
        {"put_FallbackColor", [&] { return host::consultar<xaml::IXamlCompositionBrushBase>(acrilico.get())->put_FallbackColor({9, 9, 9, 9}); }},
    };
    // Each call is tried on no UI thread, on another UI thread and on the owner's. The first two
    // are refused and add 2 violations; the third succeeds and adds none. Being a UI thread is
    // thus not enough: it must be the one that made the brush.
    for (auto& c : casos) {
        long antes = standin::violacoes();
        EXPECT_EQ(errThread, c.chamar()) << c.nome << " on no UI thread";
        HRESULT hr = naoPreenchido;
        outra->executar([&] { hr = c.chamar(); });
        EXPECT_EQ(errThread, hr) << c.nome << " on another UI thread";
        EXPECT_EQ(antes + 2, standin::violacoes()) << c.nome;
        ui->executar([&] { hr = c.chamar(); });
        EXPECT_EQ(S_OK, hr) << c.nome << " on its own thread";
        EXPECT_EQ(antes + 2, standin::violacoes()) << c.nome;
    }
    EXPECT_EQ(Color({255, 7, 7, 7}), standin::corDoPincel(solido.as<xaml::IBrush>().get()));

    // A Fill takes only a brush of its element's thread; a loose brush goes to the first one.
    auto la = elemento(outra.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill", true);
    auto forma = host::consultar<xaml::IShape>(la.get());
    // Made on the test's thread, so it has no owner until a shape takes it as its fill.
    Com<xaml::IBrush> solto = standin::pincelSolido({255, 8, 8, 8});
    long antes = standin::violacoes();
    HRESULT deUi = naoPreenchido, soltoHr = naoPreenchido, lido = naoPreenchido;
    // `base` belongs to `ui`, so a shape of `outra` refuses it. The loose brush is accepted and
    // from then on belongs to `outra`, where reading it works.
    outra->executar([&] {
        deUi = forma->put_Fill(base.get());
        soltoHr = forma->put_Fill(solto.get());
        Color c{};
        lido = host::consultar<xaml::ISolidColorBrush>(solto.get())->get_Color(&c);
    });
    EXPECT_EQ(errThread, deUi);
    EXPECT_EQ(S_OK, soltoHr);
    EXPECT_EQ(S_OK, lido);
    EXPECT_EQ(solto.get(), standin::preenchimentoDe(la.get()).get());
    Color c{};
    // The same read from the test's thread now fails, because the brush got an owner when it was
    // put into the shape.
    EXPECT_EQ(errThread, host::consultar<xaml::ISolidColorBrush>(solto.get())->get_Color(&c));
    auto aqui = elemento(ui.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundStroke", true);
    standin::definirPreenchimento(aqui.get(), solto.get());  // the test breaks the rule too
    EXPECT_FALSE(standin::preenchimentoDe(aqui.get()));
    // The three are put_Fill with a brush of another thread, get_Color off the brush's thread, and
    // `definirPreenchimento` giving `outra`'s brush to an element of `ui`.
    EXPECT_EQ(antes + 3, standin::violacoes());
    standin::zerarViolacoes();
    EXPECT_EQ(0, standin::violacoes());
    // Zeroing clears the text of the first violation along with the count, so the next one
    // recorded becomes the first again.
    EXPECT_EQ("", standin::primeiraViolacao());
}

TEST_F(Standin, GetParentSoNaThreadDoElemento) {
    auto ajudante = estatica<xaml::IVisualTreeHelperStatics>(xaml::classeVisualTreeHelper);
    ASSERT_TRUE(ajudante);
    auto ui = ThreadDeUi::criar();
    auto pai = elemento(ui.get(), L"Windows.UI.Xaml.Controls.Grid");
    auto filho = elemento(ui.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"", true);
    standin::definirPai(filho.get(), pai.get());
    auto dep = host::consultar<xaml::IDependencyObject>(filho.get());
    auto* lixo = reinterpret_cast<xaml::IDependencyObject*>(0x1);
    xaml::IDependencyObject* r = lixo;
    // The helper object has no thread of its own here: what counts is the thread of the element
    // passed in. The output is set to null on refusal.
    EXPECT_EQ(errThread, ajudante->GetParent(dep.get(), &r));
    EXPECT_EQ(nullptr, r);
    EXPECT_EQ(1, standin::violacoes());
    EXPECT_EQ("GetParent off the element's thread", standin::primeiraViolacao());
    HRESULT hr = naoPreenchido;
    Com<xaml::IDependencyObject> acima;
    ui->executar([&] { hr = ajudante->GetParent(dep.get(), acima.put()); });
    EXPECT_EQ(S_OK, hr);
    ASSERT_TRUE(acima);
    EXPECT_EQ(identidade(pai.get()), identidade(acima.get()));
    // Still 1, so the call on the element's own thread added nothing.
    EXPECT_EQ(1, standin::violacoes());
    standin::zerarViolacoes();
}

// A handler that answers `codigo` to whoever calls it.
class Responde final : public host::Delegado<xaml::IDispatcherQueueHandler, Responde> {
public:
    // Keeps a reference to the caller's counter, which must therefore outlive the handler and any
    // queue that still holds it.
    explicit Responde(HRESULT codigo, std::atomic<int>& chamadas) : codigo_(codigo), chamadas_(chamadas) {}
    HRESULT STDMETHODCALLTYPE Invoke() override {
        ++chamadas_;
        return codigo_;
    }

private:
    HRESULT codigo_;
    std::atomic<int>& chamadas_;
};

TEST_F(Standin, ManipuladorQueFalhaContaNaFilaENosQuadros) {
    auto ui = ThreadDeUi::criar();
    std::atomic<int> chamadas{0};
    // `attach` takes over the reference that a new object starts with. Adding another would leak
    // the handler.
    auto falha = Com<xaml::IDispatcherQueueHandler>::attach(new Responde(errTeste, chamadas));
    auto certo = Com<xaml::IDispatcherQueueHandler>::attach(new Responde(S_OK, chamadas));
    boolean aceito = 7;
    ASSERT_EQ(S_OK, ui->fila()->TryEnqueue(certo.get(), &aceito));
    // The failing handler sits between two good ones, so 3 calls in total prove that the queue
    // went past it.
    ASSERT_EQ(S_OK, ui->fila()->TryEnqueue(falha.get(), &aceito));
    ASSERT_EQ(S_OK, ui->fila()->TryEnqueue(certo.get(), &aceito));
    ui->esperarFila();
    EXPECT_EQ(3, chamadas.load());  // the queue goes on after a failure
    EXPECT_EQ(1, standin::violacoes());
    EXPECT_EQ("a queued handler failed", standin::primeiraViolacao());

    auto alvo = estatica<xaml::ICompositionTargetStatics>(xaml::classeCompositionTarget);
    ASSERT_TRUE(alvo);
    int quadros = 0;
    auto quadro = host::manipuladorDeQuadro([&] {
        if (++quadros == 2) throw ErroHost(errTeste);  // the delegate answers E_FAIL
    });
    EventRegistrationToken t{-1};
    HRESULT hr = naoPreenchido;
    ui->executar([&] { hr = alvo->add_Rendering(quadro.get(), &t); });
    ASSERT_EQ(S_OK, hr);
    for (int i = 0; i < 3; ++i) ui->quadro();
    // The third frame still calls the handler, so a failure does not cancel the subscription. The
    // violations are now 2: one from the queue and one from the frame.
    EXPECT_EQ(3, quadros);
    EXPECT_EQ(2, standin::violacoes());
    EXPECT_EQ(S_OK, alvo->remove_Rendering(t));
    standin::zerarViolacoes();
}

TEST_F(Standin, UltimaLiberacaoForaDaThreadDonaEContada) {
    auto ui = ThreadDeUi::criar();
    Com<xaml::IBrush> la, ca;
    Com<IInspectable> elementoLa, elementoCa;
    // Created inside `ui`, so the loose-brush exception does not apply and all four objects have
    // an owner.
    ui->executar([&] {
        la = standin::pincelSolido({255, 1, 1, 1});
        ca = standin::pincelSolido({255, 2, 2, 2});
        elementoLa = elemento(ui.get(), L"Taskbar.TaskbarFrame");
        elementoCa = elemento(ui.get(), L"Taskbar.TaskbarFrame");
    });
    // A second reference to the same brush: dropping `la` off the thread is then not a last
    // release and must not be counted.
    Com<xaml::IBrush> outraReferencia = la;
    la = nullptr;  // not the last one
    EXPECT_EQ(0, standin::liberacoesForaDaDona());
    // These are last releases, but on the owner's thread, so the count stays at 0.
    ui->executar([&] {
        ca = nullptr;
        elementoCa = nullptr;
    });
    EXPECT_EQ(0, standin::liberacoesForaDaDona());
    // Now the brush really ends off its thread, giving 1. The element dropped next ends the same
    // way, giving 2.
    outraReferencia = nullptr;
    EXPECT_EQ(1, standin::liberacoesForaDaDona());
    elementoLa = nullptr;
    EXPECT_EQ(2, standin::liberacoesForaDaDona());
    // Clearing the temporary destroys the element at once on the test's thread.
    elemento(nullptr, L"Taskbar.TaskbarFrame") = nullptr;  // no owner: anywhere is its thread
    standin::pincelSolido({255, 3, 3, 3}) = nullptr;       // loose: likewise
    EXPECT_EQ(2, standin::liberacoesForaDaDona());
    standin::zerarLiberacoesForaDaDona();
    EXPECT_EQ(0, standin::liberacoesForaDaDona());
}

#ifndef _WIN32
// As on Windows, the id of a thread that has ended is handed out again (under Wine the
// system's own ids are used).
TEST_F(Standin, IdDeThreadQueTerminouVoltaAServir) {
    auto primeira = ThreadDeUi::criar();
    std::uint32_t id = primeira->id();
    ASSERT_NE(0u, id);
    // Destroying the object ends its thread, which is what frees the id.
    primeira.reset();
    std::vector<std::unique_ptr<ThreadDeUi>> novas;
    std::vector<std::uint32_t> vistos;
    // The new threads stay alive in `novas`, so they cannot pass one freed id among themselves and
    // must take different ones. The old id has to come back within 64 of them, and the loop stops
    // when it does.
    for (int i = 0; i < 64; ++i) {
        novas.push_back(ThreadDeUi::criar());
        vistos.push_back(novas.back()->id());
        if (vistos.back() == id) break;
    }
    EXPECT_EQ(id, vistos.back()) << "ids handed out: " << ::testing::PrintToString(vistos);
    // and threads alive at once never share one
    std::vector<std::uint32_t> ordenados = vistos;
    std::sort(ordenados.begin(), ordenados.end());
    // Equal ids would be neighbours after the sort, so finding no adjacent pair means that there
    // are no duplicates.
    EXPECT_EQ(ordenados.end(), std::adjacent_find(ordenados.begin(), ordenados.end()));
}
#endif

// ---- the diagnostics site ------------------------------------------------------------------

struct Relato {
    // The thread on which the callback was called, which the test compares with the thread that
    // owns the element.
    std::uint32_t thread;
    VisualMutationType tipo;
    ParentChildRelation relacao;
    InstanceHandle handle;
    std::wstring tipoDoElemento, nome;
    // Tells an absent name from an empty one, since `nome` is empty in both cases.
    bool nomeNulo;
    unsigned filhos;
};

// Records the tree notifications. They arrive on several threads while the test reads, so the list
// is guarded by `m` and read through `copia`. The object lives on the stack and its count does not
// delete it: a test must see `refs` back at 1 before it returns.
class Gravador final : public IVisualTreeServiceCallback2 {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IVisualTreeServiceCallback) ||
            riid == __uuidof(IVisualTreeServiceCallback2)) {
            *ppv = static_cast<IVisualTreeServiceCallback2*>(this);
            // The caller receives a counted reference. The test relies on the count to see that
            // the service kept the callback and later let it go.
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the test's stack
    HRESULT STDMETHODCALLTYPE OnVisualTreeChange(ParentChildRelation r, VisualElement e, VisualMutationType t) override {
        std::lock_guard<std::mutex> g(m);
        // Copies the strings, so that a record does not depend on the caller's pointers after the
        // callback returns. A null name is kept as an empty string plus the flag.
        relatos.push_back({host::idDestaThread(), t, r, e.Handle, e.Type ? e.Type : L"?", e.Name ? e.Name : L"",
                           e.Name == nullptr, e.NumChildren});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnElementStateChanged(InstanceHandle, VisualElementState, LPCWSTR) override { return S_OK; }

    // Returns a snapshot, so that the caller can search it without holding the mutex and delaying
    // the threads that report.
    std::vector<Relato> copia() {
        std::lock_guard<std::mutex> g(m);
        return relatos;
    }
    // Starts at 1 for the test's own reference. Anything above that is held by the service.
    std::atomic<ULONG> refs{1};
    std::mutex m;
    std::vector<Relato> relatos;
};

TEST_F(Standin, AdviseRelataOsPresentesEDepoisOsNovosNaThreadDeCadaUm) {
    auto ui = ThreadDeUi::criar();
    auto outra = ThreadDeUi::criar();
    auto raiz = elemento(ui.get(), L"Taskbar.TaskbarFrame", L"TaskbarFrame");
    // Made with `semNome`, so its name must be reported as null, in contrast with `bandeja`, whose
    // name is empty.
    auto filho = elemento(ui.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"", true, L"", true);
    auto bandeja = elemento(outra.get(), L"SystemTray.SystemTrayFrame", L"");
    standin::adicionar(raiz.get(), nullptr);
    standin::adicionar(filho.get(), raiz.get());
    standin::adicionar(bandeja.get(), nullptr);

    auto sitio = standin::criarSitio();
    auto servico = sitio.as<IVisualTreeService3>();
    ASSERT_TRUE(servico);
    Gravador g;
    // Advising reports the elements already in the tree, each on its owner's thread, so the test
    // has to wait for the three reports.
    ASSERT_EQ(S_OK, servico->AdviseVisualTreeChange(&g));
    EXPECT_EQ(1, standin::observadores());
    EXPECT_GT(g.refs.load(), 1u);  // kept
    ASSERT_TRUE(apoio::esperarAte([&] { return g.copia().size() == 3; }));

    auto r = g.copia();
    // Finds the first record for a handle, or gives an empty one so that a miss fails the test
    // without reading past the end. It looks at `r` by reference, so it searches the newer
    // snapshot once `r` is assigned again.
    auto achar = [&](InstanceHandle h) {
        auto it = std::find_if(r.begin(), r.end(), [&](const Relato& x) { return x.handle == h; });
        EXPECT_NE(r.end(), it) << "handle " << h;
        return it == r.end() ? Relato{} : *it;
    };
    Relato rr = achar(standin::handleDe(raiz.get())), rf = achar(standin::handleDe(filho.get())),
           rb = achar(standin::handleDe(bandeja.get()));
    EXPECT_EQ(ui->id(), rr.thread);
    EXPECT_EQ(ui->id(), rf.thread);
    EXPECT_EQ(outra->id(), rb.thread);
    for (auto& x : {rr, rf, rb}) EXPECT_EQ(VisualMutationAdd, x.tipo);
    EXPECT_EQ("Taskbar.TaskbarFrame", estreito(rr.tipoDoElemento));
    EXPECT_EQ("TaskbarFrame", estreito(rr.nome));
    EXPECT_FALSE(rr.nomeNulo);
    EXPECT_EQ(1u, rr.filhos);
    // Parent handle 0 marks an element at the top of the tree.
    EXPECT_EQ(0u, rr.relacao.Parent);
    EXPECT_TRUE(rf.nomeNulo);
    EXPECT_EQ(standin::handleDe(raiz.get()), rf.relacao.Parent);
    EXPECT_EQ(rf.handle, rf.relacao.Child);
    EXPECT_FALSE(rb.nomeNulo);  // empty, not absent
    EXPECT_EQ("", estreito(rb.nome));
    // parents before children
    auto pos = [&](InstanceHandle h) {
        return std::find_if(r.begin(), r.end(), [&](const Relato& x) { return x.handle == h; }) - r.begin();
    };
    // A consumer building its own copy of the tree needs the parent's record to exist when the
    // child's arrives.
    EXPECT_LT(pos(rr.handle), pos(rf.handle));

    // later additions and removals
    auto novo = elemento(ui.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundStroke", true);
    auto solto = elemento(nullptr, L"Windows.UI.Xaml.Controls.Grid", L"Solto");
    // The second child of `raiz`. Its ChildIndex is 1 because the index starts at zero.
    standin::adicionar(novo.get(), raiz.get());
    standin::adicionar(solto.get(), nullptr);
    standin::remover(bandeja.get());
    // The 3 earlier records plus two additions and one removal.
    ASSERT_TRUE(apoio::esperarAte([&] { return g.copia().size() == 6; }));
    r = g.copia();
    Relato rn = achar(standin::handleDe(novo.get()));
    EXPECT_EQ(VisualMutationAdd, rn.tipo);
    EXPECT_EQ(ui->id(), rn.thread);
    EXPECT_EQ(1u, rn.relacao.ChildIndex);
    Relato rs = achar(standin::handleDe(solto.get()));
    // An element with no owner is reported on a thread that is neither of the two UI threads nor
    // the caller's.
    EXPECT_NE(ui->id(), rs.thread);
    EXPECT_NE(outra->id(), rs.thread);
    EXPECT_NE(host::idDestaThread(), rs.thread);
    // Searched by kind because `achar` would stop at the earlier Add record of the same handle.
    auto remocao = std::find_if(r.begin(), r.end(), [](const Relato& x) { return x.tipo == VisualMutationRemove; });
    ASSERT_NE(r.end(), remocao);
    EXPECT_EQ(rb.handle, remocao->handle);
    EXPECT_EQ(outra->id(), remocao->thread);

    standin::reiniciar();
    EXPECT_EQ(0, standin::observadores());
    EXPECT_TRUE(apoio::esperarAte([&] { return g.refs.load() == 1; }));
}

TEST_F(Standin, SitioSemUmaDasInterfaces) {
    struct {
        bool diag, servico;
    } casos[] = {{true, true}, {false, true}, {true, false}};
    for (auto& c : casos) {
        // Each flag decides whether the site offers that interface. Without it the query gives
        // null, which is how a component meets a site that lacks one of them.
        auto s = standin::criarSitio(c.diag, c.servico);
        ASSERT_TRUE(s);
        EXPECT_EQ(c.diag, bool(s.as<IXamlDiagnostics>())) << c.diag << c.servico;
        EXPECT_EQ(c.servico, bool(s.as<IVisualTreeService3>())) << c.diag << c.servico;
        // The older interface comes and goes together with IVisualTreeService3.
        EXPECT_EQ(c.servico, bool(s.as<IVisualTreeService>())) << c.diag << c.servico;
        if (auto d = s.as<IXamlDiagnostics>()) {
            EXPECT_EQ(identidade(s.get()), identidade(d.get()));
        }
    }
}

// ---- failure injection ----------------------------------------------------------------------

TEST_F(Standin, FalhaInjetadaUmaVezNaKesimaOuSempre) {
    // `k` is the call that fails, counted from 1. With `sempre`, that call and the later ones
    // fail: k = 3 fails the third only, and k = 2 with `sempre` lets the first pass and fails the
    // other five.
    struct Caso {
        int k;
        bool sempre;
        std::vector<bool> falhas;  // of the next six calls
    } casos[] = {
        {1, false, {true, false, false, false, false, false}},
        {3, false, {false, false, true, false, false, false}},
        {2, true, {false, true, true, true, true, true}},
    };
    // Made off every UI thread, so it is loose and can be read right here without a thread error
    // mixing with the injected one.
    auto brush = standin::pincelSolido({255, 1, 2, 3});
    auto solido = host::consultar<xaml::ISolidColorBrush>(brush.get());
    for (auto& c : casos) {
        // Zeroed on each turn so that the total of 6 checked below belongs to this row alone.
        standin::zerarContadores();
        standin::falhar(Operacao::GetColor, errTeste, c.k, c.sempre);
        std::vector<bool> vistas;
        for (int i = 0; i < 6; ++i) {
            Color cor{};
            HRESULT hr = solido->get_Color(&cor);
            EXPECT_TRUE(hr == S_OK || hr == errTeste) << std::hex << hr;
            vistas.push_back(hr == errTeste);
        }
        EXPECT_EQ(c.falhas, vistas) << "k=" << c.k << " sempre=" << c.sempre;
        // Calls that were made to fail are counted as well.
        EXPECT_EQ(6, standin::chamadas(Operacao::GetColor));
        // Needed for the row with `sempre`, which would otherwise go on failing. The next call
        // shows that the brush itself was not harmed.
        standin::limparFalhas();
        Color cor{};
        EXPECT_EQ(S_OK, solido->get_Color(&cor));
    }
    // each operation is counted and can fail on its own
    auto ui = ThreadDeUi::criar();
    auto e = elemento(ui.get(), L"Taskbar.TaskbarFrame");
    // With no further arguments the failure hits the next call once. Two operations are armed
    // together to show that neither uses up the other's failure.
    standin::falhar(Operacao::GetWeakReference, errTeste);
    standin::falhar(Operacao::TryEnqueue, errTeste);
    auto fonte = host::consultar<IWeakReferenceSource>(e.get());
    Com<IWeakReference> fraca;
    EXPECT_EQ(errTeste, fonte->GetWeakReference(fraca.put()));
    EXPECT_FALSE(fraca);
    boolean aceito = 7;
    EXPECT_EQ(errTeste, ui->fila()->TryEnqueue(host::manipuladorDeFila([] {}).get(), &aceito));
    EXPECT_EQ(S_OK, fonte->GetWeakReference(fraca.put()));
    EXPECT_EQ(S_OK, ui->fila()->TryEnqueue(host::manipuladorDeFila([] {}).get(), &aceito));
    // One failed call and one good call for each operation.
    EXPECT_EQ(2, standin::chamadas(Operacao::GetWeakReference));
    EXPECT_EQ(2, standin::chamadas(Operacao::TryEnqueue));
}

TEST_F(Standin, RelogioControlado) {
    standin::definirRelogioNs(5);
    standin::avancarRelogio(10);
    EXPECT_EQ(15, standin::relogioNs());
}

}  // namespace

// ---- a host that insists --------------------------------------------------------------------

// In each mode the host puts its value back after a set of another: at once, through its
// queue, or by clearing the local value.
TEST_F(Standin, AnfitriaoInsistentePoeOSeuDeVolta) {
    auto ui = ThreadDeUi::criar();
    Com<IInspectable> r = elemento(ui.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"", true);
    Com<xaml::IBrush> dele = standin::pincelSolido(Color{255, 1, 2, 3}), outro = standin::pincelSolido(Color{255, 4, 5, 6});
    standin::definirPreenchimento(r.get(), dele.get());

    // In this mode the host answers inside the change notification, so its own brush is already
    // back when the setting call returns.
    standin::insistirNoPreenchimento(r.get(), standin::Insistencia::DentroDoAviso, dele.get());
    standin::anfitriaoDefinePreenchimento(r.get(), outro.get());
    EXPECT_EQ(dele.get(), standin::preenchimentoDe(r.get()).get());
    EXPECT_EQ(1, standin::insistencias(r.get()));

    standin::insistirNoPreenchimento(r.get(), standin::Insistencia::PelaFila, dele.get());
    IUnknown* antesDaFila = nullptr;
    // Setting and reading share one lambda on the UI thread. The host's answer waits in that
    // thread's queue and cannot run until the lambda ends, so the other brush is still seen.
    ui->executar([&] {
        standin::anfitriaoDefinePreenchimento(r.get(), outro.get());
        // A raw pointer kept for comparison only; `outro` keeps the brush alive.
        antesDaFila = standin::preenchimentoDe(r.get()).get();
    });
    EXPECT_EQ(outro.get(), antesDaFila) << "not before its queue runs";
    ui->esperarFila();
    EXPECT_EQ(dele.get(), standin::preenchimentoDe(r.get()).get());
    // The count belongs to the element and carries on across the modes: 1, then 2, then 3.
    EXPECT_EQ(2, standin::insistencias(r.get()));

    // Here the host puts nothing of its own back: it clears the local value, so the shape has
    // neither a local fill nor one to show.
    standin::insistirNoPreenchimento(r.get(), standin::Insistencia::PorLimpeza, nullptr);
    standin::anfitriaoDefinePreenchimento(r.get(), outro.get());
    EXPECT_FALSE(standin::preenchimentoLocal(r.get()));
    EXPECT_EQ(nullptr, standin::preenchimentoDe(r.get()).get());
    EXPECT_EQ(3, standin::insistencias(r.get()));

    // From here the host leaves other values alone: the other brush stays and the count remains at
    // 3.
    standin::deixarDeInsistir(r.get());
    standin::anfitriaoDefinePreenchimento(r.get(), outro.get());
    EXPECT_EQ(outro.get(), standin::preenchimentoDe(r.get()).get());
    EXPECT_EQ(3, standin::insistencias(r.get()));

    standin::insistirNoTema(r.get(), standin::Insistencia::DentroDoAviso, ElementTheme::Light);
    standin::anfitriaoDefineTema(r.get(), ElementTheme::Dark);
    EXPECT_EQ(ElementTheme::Light, standin::temaDe(r.get()));
    // Insisting on the theme adds to the same count as insisting on the fill.
    EXPECT_EQ(4, standin::insistencias(r.get()));
}

// A callback that insists on another value than the host's: the notifications nest until the
// stand-in refuses the seventeenth level, as a violation, where the framework would run out of
// stack; the thread goes on.
TEST_F(Standin, AvisosAninhadosParamNoDecimoSexto) {
    auto ui = ThreadDeUi::criar();
    Com<IInspectable> r = elemento(ui.get(), L"Windows.UI.Xaml.Shapes.Rectangle", L"", true);
    Com<xaml::IBrush> dele = standin::pincelSolido(Color{255, 1, 2, 3}), outro = standin::pincelSolido(Color{255, 4, 5, 6});
    standin::definirPreenchimento(r.get(), dele.get());
    standin::insistirNoPreenchimento(r.get(), standin::Insistencia::DentroDoAviso, dele.get(), 100);
    Com<xaml::IShape> forma = r.as<xaml::IShape>();
    // An ASSERT inside the lambda leaves only the lambda. The checks after it would still run.
    ui->executar([&] {
        Com<xaml::IDependencyProperty> fill;
        ASSERT_EQ(S_OK, estatica<xaml::IShapeStatics>(L"Windows.UI.Xaml.Shapes.Shape")->get_FillProperty(fill.put()));
        // Puts `outro` back whenever the fill is something else, while the host puts `dele` back.
        // Each set raises another notification inside the current one, so the two keep nesting.
        // The comparison stops the callback from setting a value that is already there.
        auto cb = host::ouvinteDePropriedade([&] {
            Com<xaml::IBrush> agora;
            forma->get_Fill(agora.put());
            if (agora.get() != outro.get()) forma->put_Fill(outro.get());
        });
        INT64 token = 0;
        ASSERT_EQ(S_OK, r.as<xaml::IDependencyObject2>()->RegisterPropertyChangedCallback(fill.get(), cb.get(), &token));
        // The first set, which starts the chain. It runs on the UI thread that owns the shape.
        forma->put_Fill(outro.get());
    });
    EXPECT_EQ(16, standin::avisosAninhadosNoMaximo());
    // At least one violation: the text of the first is checked, not the exact number.
    EXPECT_LE(1, standin::violacoes());
    EXPECT_EQ("property-change notifications nested past 16 levels", standin::primeiraViolacao());
    standin::zerarViolacoes();
    long antes = 0;
    // Shows that the UI thread came out of the nesting and still runs work.
    ui->executar([&] { antes = 1; });
    EXPECT_EQ(1, antes);
}
