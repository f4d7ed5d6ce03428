// SetSite and the once-per-process start-up of the real DLL, with the real pipe name and
// the log. Each TEST runs in a process of its own, so start-up is fresh in every one.
#include "tests/dll/biblioteca_win.h"

#include <atomic>
#include <thread>

#include "platform/diagnostics.h"
#include "standin/standin.h"
#include "tests/dll/ajuda_win.h"

using biblioteca::Biblioteca;
using biblioteca::dummy;
using biblioteca::identidade;

namespace {

const std::wstring canoAberto = L"cano aberto: ";
const std::wstring vigiaLigado = L"vigia da \u00e1rvore ligado: ";

bool canoExiste() {
    if (WaitNamedPipeW(ajuda::nomeDoCanoReal().c_str(), 1)) return true;
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

std::wstring desconectou(std::uint64_t id) {
    return L"Ulo desconectou (cliente " + std::to_wstring(id) + L") \u2014 barra volta ao normal";
}

// Clients one after the other, each writing a line and leaving; each must be logged with the
// next id.
void clientesEmSequencia(std::uint64_t primeiro, std::uint64_t ultimo) {
    for (std::uint64_t id = primeiro; id <= ultimo; ++id) {
        HandleDeArquivo c = ajuda::abrirCliente(ajuda::nomeDoCanoReal());
        ASSERT_TRUE(c.valido()) << "erro " << GetLastError();
        ASSERT_TRUE(ajuda::escrever(c.get(), "normal\n"));
        c.reset();
        ASSERT_TRUE(ajuda::esperarAte([&] { return ajuda::contar(ajuda::mensagensDoRegistro(), L"Ulo desconectou") == int(id); }))
            << "cliente " << id;
        EXPECT_EQ(ajuda::mensagensDoRegistro().back(), desconectou(id));
    }
}

// A site that asks its attach object for the site again when its last reference goes, as a
// host's object may call back from its Release.
class SitioQueChamaDeVolta final : public IUnknown {
public:
    SitioQueChamaDeVolta(IUnknown* real, IObjectWithSite* dono) : real_(real), dono_(dono) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return real_->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG r = --refs_;
        if (r == 0) {
            void* sitio = dummy;
            respostaDeVolta = dono_->GetSite(IID_IUnknown, &sitio);
            if (respostaDeVolta == S_OK) static_cast<IUnknown*>(sitio)->Release();
            chamouDeVolta = true;
        }
        return r;
    }
    std::atomic<bool> chamouDeVolta{false};
    HRESULT respostaDeVolta = 0x12345678;

private:
    std::atomic<ULONG> refs_{1};
    Com<IUnknown> real_;
    IObjectWithSite* dono_;
};

class Inicio : public Biblioteca {
protected:
    void SetUp() override {
        Biblioteca::SetUp();
        ASSERT_TRUE(ajuda::prepararRegistro());
    }
    bool esperarVigia() {
        return ajuda::esperarAte([&] { return ajuda::contar(ajuda::mensagensDoRegistro(), vigiaLigado) >= 1; });
    }
};

}  // namespace

TEST_F(Inicio, SetSiteVazioNaoIniciaNada) {
    Com<IObjectWithSite> o = ferramenta();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->SetSite(nullptr), S_OK);
    void* saida = dummy;
    EXPECT_EQ(o->GetSite(IID_IUnknown, &saida), E_FAIL);
    EXPECT_EQ(saida, nullptr);
    EXPECT_EQ(o->GetSite(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_FALSE(canoExiste());
    EXPECT_EQ(standin::observadores(), 0);
    EXPECT_TRUE(ajuda::mensagensDoRegistro().empty());
}

// The same site twice, and a second object with a site of its own: one start-up only; each
// object keeps its own site; an empty site later releases it and the component goes on.
TEST_F(Inicio, UmInicioPorProcesso) {
    Com<IObjectWithSite> a = ferramenta(), b = ferramenta();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    Com<IUnknown> s1 = standin::criarSitio(), s2 = standin::criarSitio();
    EXPECT_EQ(a->SetSite(s1.get()), S_OK);
    EXPECT_EQ(a->SetSite(s1.get()), S_OK);
    EXPECT_EQ(b->SetSite(s2.get()), S_OK);
    ASSERT_TRUE(esperarVigia());
    ASSERT_TRUE(ajuda::esperarAte([] { return ajuda::contar(ajuda::mensagensDoRegistro(), canoAberto) >= 1; }));

    auto m = ajuda::mensagensDoRegistro();
    EXPECT_EQ(ajuda::contar(m, canoAberto), 1);
    EXPECT_EQ(ajuda::contar(m, L"cano aberto: " + ajuda::nomeDoCanoReal()), 1);
    EXPECT_EQ(ajuda::contar(m, vigiaLigado), 1);
    EXPECT_EQ(ajuda::contar(m, vigiaLigado + L"0x00000000"), 1);
    EXPECT_EQ(standin::observadores(), 1);

    Com<IUnknown> deA, deB;
    ASSERT_EQ(a->GetSite(IID_IUnknown, deA.putVoid()), S_OK);
    ASSERT_EQ(b->GetSite(IID_IUnknown, deB.putVoid()), S_OK);
    EXPECT_EQ(deA.get(), identidade(s1.get()).get());
    EXPECT_EQ(deB.get(), identidade(s2.get()).get());
    Com<IXamlDiagnostics> diagnostico;
    EXPECT_EQ(a->GetSite(__uuidof(IXamlDiagnostics), diagnostico.putVoid()), S_OK);
    EXPECT_TRUE(diagnostico);

    EXPECT_EQ(a->SetSite(nullptr), S_OK);
    void* saida = dummy;
    EXPECT_EQ(a->GetSite(IID_IUnknown, &saida), E_FAIL);
    EXPECT_EQ(saida, nullptr);
    clientesEmSequencia(1, 2);
    EXPECT_EQ(ajuda::contar(ajuda::mensagensDoRegistro(), canoAberto), 1);
}

TEST_F(Inicio, VigiaRecusadoFicaSoNoRegistro) {
    standin::falhar(standin::Operacao::AdviseVisualTreeChange, E_UNEXPECTED);
    Com<IObjectWithSite> o = ferramenta();
    Com<IUnknown> s = standin::criarSitio();
    EXPECT_EQ(o->SetSite(s.get()), S_OK);
    ASSERT_TRUE(esperarVigia());
    EXPECT_EQ(ajuda::contar(ajuda::mensagensDoRegistro(), vigiaLigado + L"0x8000FFFF"), 1);
    clientesEmSequencia(1, 1);
}

// A site that lacks one of the two interfaces: the code is logged and returned; the pipe
// server is already up. The next proper site completes start-up without a second server:
// one "cano aberto" line and client ids that go on counting from 1 without repeats.
class SitioIncompleto : public Inicio, public ::testing::WithParamInterface<bool> {};

TEST_P(SitioIncompleto, FalhaEDepoisCompletaComUmSoServidor) {
    const bool semDiagnostico = GetParam();
    Com<IObjectWithSite> o = ferramenta();
    ASSERT_TRUE(o);
    Com<IUnknown> falho = standin::criarSitio(!semDiagnostico, semDiagnostico);
    EXPECT_EQ(o->SetSite(falho.get()), E_NOINTERFACE);
    EXPECT_EQ(o->SetSite(falho.get()), E_NOINTERFACE);  // start-up is tried again, and fails again
    EXPECT_EQ(ajuda::contar(ajuda::mensagensDoRegistro(), L"SetSite falhou: 0x80004002"), 2);
    EXPECT_TRUE(ajuda::esperarAte(canoExiste));

    Com<IUnknown> bom = standin::criarSitio();
    EXPECT_EQ(o->SetSite(bom.get()), S_OK);
    ASSERT_TRUE(esperarVigia());
    clientesEmSequencia(1, 4);
    auto m = ajuda::mensagensDoRegistro();
    EXPECT_EQ(ajuda::contar(m, canoAberto), 1);
    EXPECT_EQ(ajuda::contar(m, vigiaLigado + L"0x00000000"), 1);
    EXPECT_EQ(ajuda::contar(m, L"SetSite falhou"), 2);
    EXPECT_EQ(standin::observadores(), 1);
}

INSTANTIATE_TEST_SUITE_P(Dll, SitioIncompleto, ::testing::Values(true, false),
                         [](const auto& i) { return i.param ? "SemDiagnostico" : "SemServico"; });

// Replacing a site lets go of the old one only after the object's own lock: a site whose
// Release calls back into the object finds it free (and sees the new site).
TEST_F(Inicio, SitioAntigoSoltoForaDaTrava) {
    Com<IObjectWithSite> o = ferramenta();
    ASSERT_TRUE(o);
    Com<IUnknown> real = standin::criarSitio(), outro = standin::criarSitio();
    // Never freed: a deadlocked SetSite would still be inside it.
    auto* velho = new SitioQueChamaDeVolta(real.get(), o.get());
    EXPECT_EQ(o->SetSite(velho), S_OK);
    velho->Release();  // the object's is the last reference now

    std::atomic<bool> feito{false};
    std::atomic<HRESULT> hr{0x12345678};
    IObjectWithSite* bruto = o.get();
    IUnknown* novo = outro.get();
    std::thread t([&feito, &hr, bruto, novo] {
        hr = bruto->SetSite(novo);
        feito = true;
    });
    if (!ajuda::esperarAte([&] { return feito.load(); }, std::chrono::seconds(5))) {
        t.detach();
        (void)o.detach();  // stuck inside SetSite: leave it alone
        (void)real.detach();
        (void)outro.detach();
        FAIL() << "SetSite did not return: the old site's Release found the lock held";
    }
    t.join();
    EXPECT_EQ(S_OK, hr.load());
    EXPECT_TRUE(velho->chamouDeVolta);
    EXPECT_EQ(S_OK, velho->respostaDeVolta);
}
