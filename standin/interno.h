// The stand-in's own state, shared by its files; nothing here crosses the DLL edge.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cwchar>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "standin/standin.h"

namespace standin::interno {

// ---- the stand-in's COM objects ----

// The count (delete on the last Release) and QueryInterface of one of the stand-in's
// objects. QueryInterface answers IUnknown (and IInspectable, when the first interface
// is one) with the first interface, which is the identity, and each listed interface
// with itself. An object that answers otherwise hides interfaceDe and calls this one;
// one that must never be freed hides destruir.
template <class Derivado, class... Interfaces>
class Objeto : public Interfaces... {
    using Primeira = std::tuple_element_t<0, std::tuple<Interfaces...>>;

public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = static_cast<Derivado*>(this)->interfaceDe(riid);
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG r = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (r == 0) static_cast<Derivado*>(this)->destruir();
        return r;
    }
    // A strong reference only while one still exists.
    bool tentarAddRef() noexcept {
        ULONG n = refs_.load(std::memory_order_relaxed);
        while (n != 0 && !refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) {
        }
        return n != 0;
    }

protected:
    Objeto() = default;
    ~Objeto() = default;

    void* interfaceDe(REFIID riid) noexcept {
        if (riid == __uuidof(IUnknown)) return static_cast<Primeira*>(this);
        if constexpr (std::is_base_of_v<IInspectable, Primeira>) {
            if (riid == __uuidof(IInspectable)) return static_cast<Primeira*>(this);
        }
        void* p = nullptr;
        ((p = riid == __uuidof(Interfaces) ? static_cast<Interfaces*>(this) : nullptr) || ...);
        return p;
    }
    void destruir() noexcept { delete static_cast<Derivado*>(this); }

private:
    std::atomic<ULONG> refs_{1};
};

// An Objeto whose interfaces are IInspectables: no IIDs to list, base trust.
// GetRuntimeClassName stays with each object.
template <class Derivado, class... Interfaces>
class Inspectavel : public Objeto<Derivado, Interfaces...> {
public:
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* n, IID** iids) override {
        if (!n || !iids) return E_POINTER;
        *n = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* t) override {
        if (!t) return E_POINTER;
        *t = BaseTrust;
        return S_OK;
    }

protected:
    Inspectavel() = default;
    ~Inspectavel() = default;
};

// Counts the call and answers the failure injected for it, or S_OK.
HRESULT passar(Operacao op) noexcept;
void zerarPincelCriados() noexcept;
void contarPincelCriado() noexcept;
void contarAcrilicoCriado() noexcept;

// Counts a violation of the framework's rules (`oque` names it) and answers `codigo`.
HRESULT violar(const char* oque, HRESULT codigo = RPC_E_WRONG_THREAD) noexcept;
void contarLiberacaoForaDaDona() noexcept;

// ---- platform bits (plataforma_win.cpp / plataforma_native.cpp) ----
BSTR novoBstr(const std::wstring& s);
void liberarBstr(BSTR b) noexcept;
std::uint32_t idDaThread() noexcept;
// What a UI thread of the framework does to itself on start and end.
void iniciarThreadDeUi() noexcept;
void terminarThreadDeUi() noexcept;

// ---- threads ----
class FilaObj;

// The work loop of one UI thread (or of the helper thread for elements without one).
struct Nucleo : std::enable_shared_from_this<Nucleo> {
    std::mutex trava;
    std::condition_variable cv;
    std::deque<std::function<void()>> tarefas;
    bool parar = false;
    bool terminou = false;

    std::thread::id idStd;
    std::uint32_t id = 0;
    bool deUi = false;  // a ThreadDeUi, not the helper thread
    bool comFila = false;
    Quadros quadros = Quadros::Manual;
    std::atomic<bool> filaDesligada{false};
    Com<xaml::IDispatcherQueue> fila;

    std::mutex travaDasAssinaturas;
    std::vector<std::pair<INT64, Com<xaml::IRenderingHandler>>> assinaturas;

    std::atomic<long> quadrosExecutados{0};
    std::atomic<long> manipuladoresExecutados{0};
    // Handlers accepted by the queue and not yet run, and the most there have been at once.
    std::atomic<long> manipuladoresEsperando{0};
    std::atomic<long> maximoEsperando{0};

    // false when the loop has ended (the task is dropped).
    bool postar(std::function<void()> f);
    void laco();
    void executarQuadro();
    bool assinado(INT64 token);
};

// The Nucleo of the calling thread, or null on a thread of no stand-in.
Nucleo* nucleoAtual() noexcept;
// The same, but only on a UI thread (not on the helper thread).
Nucleo* nucleoDeUiAtual() noexcept;
void definirNucleoAtual(Nucleo* n) noexcept;
// The helper thread on which elements without a UI thread are reported.
std::shared_ptr<Nucleo> nucleoAuxiliar();
std::shared_ptr<Nucleo> nucleoDe(ThreadDeUi* t) noexcept;
Com<xaml::IDispatcherQueue> novaFila(const std::shared_ptr<Nucleo>& n);

// CompositionTarget.Rendering on the calling thread.
HRESULT assinarQuadros(xaml::IRenderingHandler* h, EventRegistrationToken* token) noexcept;
HRESULT cancelarQuadros(EventRegistrationToken token) noexcept;

// ---- activatable classes ----

// A statics object lives as long as the process; references are counted but never free it.
template <class Estaticas>
class Fabrica : public Inspectavel<Fabrica<Estaticas>, IActivationFactory, Estaticas, IAgileObject> {
public:
    explicit Fabrica(const wchar_t* classe) : classe_(classe) {}

    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* out) override {
        if (!out) return E_POINTER;
        return WindowsCreateString(classe_, static_cast<UINT32>(std::wcslen(classe_)), out);
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

    const wchar_t* classe() const { return classe_; }

    // Counted, never freed.
    void destruir() noexcept {}

private:
    const wchar_t* classe_;
};

// Whether the class id is `nome`.
bool igual(HSTRING s, const wchar_t* nome) noexcept;

// ---- dependency properties (propriedades.cpp) ----
enum class Propriedade { Nenhuma, Preenchimento, Tema };
Propriedade propriedadeDe(xaml::IDependencyProperty* dp) noexcept;
// The identifiers and the unset sentinel live as long as the process (no reference given).
xaml::IDependencyProperty* identificador(Propriedade p) noexcept;
IInspectable* naoDefinido() noexcept;
// A RequestedTheme value as an object, and back.
HRESULT caixaDeTema(ElementTheme t, IInspectable** out) noexcept;
bool abrirCaixaDeTema(IInspectable* v, ElementTheme& t) noexcept;
ElementTheme temaDoSistemaAgora() noexcept;
void definirTemaDoSistema(ElementTheme t) noexcept;
HRESULT fabricaDePropriedades(HSTRING classe, IActivationFactory** out) noexcept;

// ---- the host's own reactions (insistente.cpp) ----
// The host's reaction to a change of `p` on the element, run on its thread before every
// registered callback; empty removes it.
void definirReacaoDoAnfitriao(IInspectable* elemento, Propriedade p, std::function<void()> f);
// The host clears its local value of `p` (on the element's thread).
void limparLocal(IInspectable* elemento, Propriedade p);
// Posts `f` to the work loop of the element's thread; false when it has none or it ended.
bool postarNaDona(IInspectable* elemento, std::function<void()> f);
void esquecerInsistentes() noexcept;

// ---- elements and brushes ----
class Elem;
class Pincel;

Com<Elem> elemDe(IUnknown* objeto) noexcept;
Com<Pincel> pincelDe(IUnknown* objeto) noexcept;
Color corDe(Pincel* p) noexcept;
TipoDoPincel tipoDe(Pincel* p) noexcept;
// A new AcrylicBrush as the factory makes it (on the calling UI thread).
Com<xaml::IAcrylicBrush> novoAcrilico();
Com<xaml::IBrush> novoPincelSolido(Color cor, double opacidade);

HRESULT objetoDoHandle(InstanceHandle h, IInspectable** out) noexcept;
HRESULT paiDe(xaml::IDependencyObject* referencia, xaml::IDependencyObject** out) noexcept;
HRESULT aconselhar(IVisualTreeServiceCallback* cb) noexcept;

}  // namespace standin::interno
