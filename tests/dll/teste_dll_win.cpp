// The library's exports, its class factory and the QueryInterface table of its objects.
#include "tests/dll/biblioteca_win.h"

#include "platform/diagnostics.h"

using biblioteca::Biblioteca;
using biblioteca::dummy;
using biblioteca::identidade;

namespace {

// One request to the class-object export and the code it must answer. `esperado` also picks the
// pointer check: S_OK demands a live pointer, any other code a null one.
struct CasoDeClasse {
    const char* nome;
    CLSID classe;
    IID iid;
    HRESULT esperado;
};

}  // namespace

TEST_F(Biblioteca, DllGetClassObjectPorClasseEInterface) {
    // A class id other than the library's. Its row asks for IClassFactory, an interface the right
    // class does answer, so only the class can cause the refusal.
    const CLSID outra = {0x6b0c8a52, 0x3e1d, 0x4f7a, {0x9c, 0x55, 0x2d, 0x7e, 0x91, 0xb4, 0xa0, 0xc4}};
    const CasoDeClasse casos[] = {
        {"outra classe", outra, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"IClassFactory", classeDaBarra, IID_IClassFactory, S_OK},
        {"IUnknown", classeDaBarra, IID_IUnknown, S_OK},
        {"IObjectWithSite", classeDaBarra, IID_IObjectWithSite, E_NOINTERFACE},
    };
    for (const auto& c : casos) {
        // The out pointer starts at a marker that is not null. A failing call must therefore write
        // null itself, and a successful one must replace the marker.
        void* saida = dummy;
        HRESULT hr = dll.obter(c.classe, c.iid, &saida);
        EXPECT_EQ(hr, c.esperado) << c.nome << std::hex << ": 0x" << hr;
        if (c.esperado == S_OK) {
            // These checks are fatal because Release below calls through the pointer; with null or
            // the marker it must not be reached.
            ASSERT_NE(saida, nullptr) << c.nome;
            ASSERT_NE(saida, dummy) << c.nome;
            // Gives back the reference that came with the successful call. The cast from void*
            // works for whichever interface was asked, since every COM interface begins with
            // IUnknown's methods.
            static_cast<IUnknown*>(saida)->Release();
        } else {
            EXPECT_EQ(saida, nullptr) << c.nome;
        }
    }
    EXPECT_EQ(dll.obter(classeDaBarra, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(Biblioteca, CreateInstanceELockServer) {
    Com<IClassFactory> f = fabrica();
    ASSERT_TRUE(f);
    const struct {
        const char* nome;
        IID iid;
        HRESULT esperado;
    } casos[] = {
        {"IObjectWithSite", IID_IObjectWithSite, S_OK},
        {"IUnknown", IID_IUnknown, S_OK},
        {"IInspectable", __uuidof(IInspectable), E_NOINTERFACE},
        {"IClassFactory", IID_IClassFactory, E_NOINTERFACE},
    };
    // The same marker scheme as for the class object. The factory's own interface is among the
    // refusals: the object it creates is not the factory.
    for (const auto& c : casos) {
        void* saida = dummy;
        HRESULT hr = f->CreateInstance(nullptr, c.iid, &saida);
        EXPECT_EQ(hr, c.esperado) << c.nome << std::hex << ": 0x" << hr;
        if (c.esperado == S_OK) {
            ASSERT_NE(saida, nullptr);
            ASSERT_NE(saida, dummy);
            static_cast<IUnknown*>(saida)->Release();
        } else {
            EXPECT_EQ(saida, nullptr) << c.nome;
        }
    }
    // An outer object: the class cannot be aggregated.
    Com<IObjectWithSite> exterior = ferramenta();
    void* saida = dummy;
    // Asks for IUnknown, the one interface COM allows in an aggregated creation, so the refusal
    // comes from the outer object and not from the interface id.
    EXPECT_EQ(f->CreateInstance(exterior.get(), IID_IUnknown, &saida), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(saida, nullptr);
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IObjectWithSite, nullptr), E_POINTER);

    // Two calls, two objects.
    Com<IObjectWithSite> a, b;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IObjectWithSite, a.putVoid()), S_OK);
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IObjectWithSite, b.putVoid()), S_OK);
    // Compares IUnknown pointers, because COM promises a stable address per object for that
    // interface only.
    EXPECT_NE(identidade(a.get()).get(), identidade(b.get()).get());

    // The answer is S_FALSE at each stage: with objects alive, with the server locked, and after
    // the lock and the test's references are gone. It does not turn to S_OK when the counts fall.
    EXPECT_EQ(dll.podeDescarregar(), S_FALSE);
    EXPECT_EQ(f->LockServer(TRUE), S_OK);
    EXPECT_EQ(dll.podeDescarregar(), S_FALSE);
    EXPECT_EQ(f->LockServer(FALSE), S_OK);
    f.reset();
    a.reset();
    b.reset();
    exterior.reset();
    EXPECT_EQ(dll.podeDescarregar(), S_FALSE);
}

// The same answer when the test body has asked for no object at all.
TEST_F(Biblioteca, DllCanUnloadNowSemObjetos) {
    EXPECT_EQ(dll.podeDescarregar(), S_FALSE);
}

// Which interfaces each object answers, the identity through IUnknown, and the weak
// reference that follows the strong ones.
TEST_F(Biblioteca, QueryInterfaceDeCadaObjeto) {
    const IID IID_IVisualTreeServiceCallback2 = __uuidof(IVisualTreeServiceCallback2);
    // An object under test, held by its identity pointer. `proprio` is the interface it must
    // answer and `alheio` the other object's, which it must refuse.
    struct Objeto {
        const char* nome;
        Com<IUnknown> u;
        IID proprio, alheio;
    };
    Com<IClassFactory> f = fabrica();
    Com<IObjectWithSite> o = ferramenta();
    ASSERT_TRUE(f);
    ASSERT_TRUE(o);
    Objeto objetos[] = {
        {"Fabrica", identidade(f.get()), IID_IClassFactory, IID_IObjectWithSite},
        {"Ferramenta", identidade(o.get()), IID_IObjectWithSite, IID_IClassFactory},
    };
    // From here `u` is the only strong reference the test keeps to each object; one left in `f` or
    // `o` would keep the weak reference resolving at the end of the loop.
    f.reset();
    o.reset();
    for (auto& obj : objetos) {
        const struct {
            const char* nome;
            IID iid;
            bool responde;
        } tabela[] = {
            {"proprio", obj.proprio, true},
            {"IUnknown", IID_IUnknown, true},
            {"IWeakReferenceSource", __uuidof(IWeakReferenceSource), true},
            {"IAgileObject", __uuidof(IAgileObject), true},
            {"IMarshal", IID_IMarshal, true},
            {"IInspectable", __uuidof(IInspectable), false},
            {"a outra interface", obj.alheio, false},
            {"IDispatch", IID_IDispatch, false},
            {"IVisualTreeServiceCallback2", IID_IVisualTreeServiceCallback2, false},
            {"IWeakReference", __uuidof(IWeakReference), false},
        };
        for (const auto& t : tabela) {
            void* saida = dummy;
            HRESULT hr = obj.u->QueryInterface(t.iid, &saida);
            if (!t.responde) {
                EXPECT_EQ(hr, E_NOINTERFACE) << obj.nome << " " << t.nome << std::hex << ": 0x" << hr;
                EXPECT_EQ(saida, nullptr) << obj.nome << " " << t.nome;
                continue;
            }
            ASSERT_EQ(hr, S_OK) << obj.nome << " " << t.nome << std::hex << ": 0x" << hr;
            ASSERT_NE(saida, nullptr);
            ASSERT_NE(saida, dummy);
            // Takes over the reference QueryInterface returned without adding another, so it is
            // dropped at the end of each turn.
            auto p = Com<IUnknown>::attach(static_cast<IUnknown*>(saida));
            EXPECT_EQ(identidade(p.get()).get(), obj.u.get()) << obj.nome << " " << t.nome << ": identidade";
        }
        EXPECT_EQ(obj.u->QueryInterface(IID_IUnknown, nullptr), E_POINTER) << obj.nome;

        // A weak reference resolves while a strong one exists, to nothing afterwards.
        Com<IWeakReference> fraca;
        {
            // `fonte` is a strong reference too, so this block ends it before the object is let
            // go.
            auto fonte = obj.u.as<IWeakReferenceSource>();
            ASSERT_TRUE(fonte);
            ASSERT_EQ(fonte->GetWeakReference(fraca.put()), S_OK);
            ASSERT_TRUE(fraca);
            Com<IWeakReference> outra;
            ASSERT_EQ(fonte->GetWeakReference(outra.put()), S_OK);
            EXPECT_EQ(outra.get(), fraca.get()) << obj.nome << ": one weak-reference block";
        }
        {
            Com<IInspectable> viva;
            ASSERT_EQ(fraca->Resolve(IID_IUnknown, viva.put()), S_OK);
            ASSERT_TRUE(viva) << obj.nome;
            EXPECT_EQ(identidade(viva.get()).get(), obj.u.get());
        }
        // Drops the last strong reference, as `fonte` and `viva` have already left their scopes.
        obj.u.reset();
        // Resolve reports S_OK even for a dead object, so the null pointer is what tells; the
        // marker shows that the call wrote it.
        IInspectable* morta = static_cast<IInspectable*>(dummy);
        EXPECT_EQ(fraca->Resolve(IID_IUnknown, &morta), S_OK) << obj.nome;
        EXPECT_EQ(morta, nullptr) << obj.nome;
    }
}

