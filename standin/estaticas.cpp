// The activatable classes: each an activation factory that also answers its statics.
#include <cwchar>

#include "standin/interno.h"

namespace standin {

namespace {

using namespace interno;

// Serves activation requests from static objects, one per class, that are at once the factory and
// the statics interface. DllGetActivationFactory matches the requested class name, hands out the
// object with a reference added, and sends names it doesn't know to fabricaDePropriedades. From
// there a call either forwards to shared code for parents and frame subscriptions, or builds an
// object for the caller: a view of the thread's queue or a brush. Methods that begin with passar
// can return an injected failure before they look at their arguments, and brushes are made only
// while a UI thread's Nucleo is current.
class VisualTreeHelper final : public Fabrica<xaml::IVisualTreeHelperStatics> {
public:
    VisualTreeHelper() : Fabrica(xaml::classeVisualTreeHelper) {}
    HRESULT STDMETHODCALLTYPE slot6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot11() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(xaml::IDependencyObject* ref, xaml::IDependencyObject** out) override {
        return paiDe(ref, out);
    }
};

class CompositionTarget final : public Fabrica<xaml::ICompositionTargetStatics> {
public:
    CompositionTarget() : Fabrica(xaml::classeCompositionTarget) {}
    HRESULT STDMETHODCALLTYPE add_Rendering(xaml::IRenderingHandler* h, EventRegistrationToken* token) override {
        return assinarQuadros(h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Rendering(EventRegistrationToken token) override { return cancelarQuadros(token); }
};

// What GetForCurrentThread answers: a new object on every call that is the thread's queue
// for COM (its IUnknown and every interface but IDispatcherQueue are the queue's own).
class VistaDaFila final : public Inspectavel<VistaDaFila, xaml::IDispatcherQueue> {
public:
    explicit VistaDaFila(Com<xaml::IDispatcherQueue> fila) : fila_(std::move(fila)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // Asking for IUnknown lands here too, so two views of one queue compare equal by COM
        // identity although their IDispatcherQueue pointers differ. A reference obtained this way
        // is counted by the queue, not by the view.
        if (riid != __uuidof(xaml::IDispatcherQueue)) return fila_->QueryInterface(riid, ppv);
        *ppv = static_cast<xaml::IDispatcherQueue*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* out) override { return fila_->GetRuntimeClassName(out); }
    HRESULT STDMETHODCALLTYPE slot6() override { return fila_->slot6(); }
    HRESULT STDMETHODCALLTYPE TryEnqueue(xaml::IDispatcherQueueHandler* h, boolean* resultado) override {
        return fila_->TryEnqueue(h, resultado);
    }

private:
    friend Objeto;
    // Private so that a view ends only through the last Release, where Objeto::destruir deletes
    // it.
    ~VistaDaFila() = default;
    // Owning reference: the queue stays alive while a view of it does, even if its Nucleo lets go
    // first.
    Com<xaml::IDispatcherQueue> fila_;
};

class DispatcherQueue final : public Fabrica<xaml::IDispatcherQueueStatics> {
public:
    DispatcherQueue() : Fabrica(xaml::classeDispatcherQueue) {}
    HRESULT STDMETHODCALLTYPE GetForCurrentThread(xaml::IDispatcherQueue** out) override {
        // Runs before the null check, so a call with a null `out` is still counted, and an
        // injected failure leaves `*out` untouched.
        HRESULT hr = passar(Operacao::GetForCurrentThread);
        if (FAILED(hr)) return hr;
        if (!out) return E_POINTER;
        *out = nullptr;
        Nucleo* n = nucleoAtual();
        // A thread without a queue is not an error: the caller gets S_OK with a null pointer and
        // must test the pointer as well as the HRESULT.
        if (!n || !n->comFila) return S_OK;
        // The view is born with a count of 1, and that reference goes to the caller, hence no
        // AddRef. Exceptions must not cross the COM boundary, so a failed allocation becomes an
        // HRESULT.
        try {
            *out = new VistaDaFila(n->fila);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
};

class SolidColorBrush final : public Fabrica<xaml::ISolidColorBrushFactory> {
public:
    SolidColorBrush() : Fabrica(xaml::classeSolidColorBrush) {}
    HRESULT STDMETHODCALLTYPE CreateInstanceWithColor(Color cor, xaml::ISolidColorBrush** out) override {
        HRESULT hr = passar(Operacao::CreateInstanceWithColor);
        if (FAILED(hr)) return hr;
        if (!out) return E_POINTER;
        *out = nullptr;
        // The helper thread has a Nucleo but is not a UI thread, so it is refused here as well,
        // with violar's default RPC_E_WRONG_THREAD.
        if (!nucleoDeUiAtual()) return violar("SolidColorBrush made off every UI thread");
        try {
            Com<xaml::IBrush> p = novoPincelSolido(cor, 1.0);
            // QueryInterface adds the caller's reference; `p` drops its own on leaving the block,
            // which leaves the caller as the owner. The brush is counted only once that has
            // succeeded.
            hr = p->QueryInterface(__uuidof(xaml::ISolidColorBrush), reinterpret_cast<void**>(out));
            if (SUCCEEDED(hr)) contarPincelCriado();
            return hr;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    // Default activation gives a brush with all channels zero and opacity 1.0. It doesn't go
    // through passar, so no injected failure reaches it and no Operacao counter moves, yet the
    // brush adds to the same total as those made with a colour.
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!nucleoDeUiAtual()) return violar("SolidColorBrush made off every UI thread");
        try {
            Com<xaml::IBrush> p = novoPincelSolido(Color{0, 0, 0, 0}, 1.0);
            contarPincelCriado();
            *out = p.detach();
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
};

// Composable: the component never aggregates it, so an outer object is refused. Without one,
// `inner` receives a reference of its own, which the caller must let go.
class AcrylicBrush final : public Fabrica<xaml::IAcrylicBrushFactory> {
public:
    AcrylicBrush() : Fabrica(xaml::classeAcrylicBrush) {}
    HRESULT STDMETHODCALLTYPE CreateInstance(IInspectable* outer, IInspectable** inner, xaml::IAcrylicBrush** out) override {
        HRESULT hr = passar(Operacao::CreateAcrylicBrush);
        if (FAILED(hr)) return hr;
        if (!out) return E_POINTER;
        *out = nullptr;
        // Cleared ahead of the refusals below, so a caller that is turned away finds null in both
        // outputs.
        if (inner) *inner = nullptr;
        if (outer) return violar("AcrylicBrush aggregated", CLASS_E_NOAGGREGATION);
        if (!nucleoDeUiAtual()) return violar("AcrylicBrush made off every UI thread");
        try {
            Com<xaml::IAcrylicBrush> p = novoAcrilico();
            if (inner) p->QueryInterface(__uuidof(IInspectable), reinterpret_cast<void**>(inner));
            contarAcrilicoCriado();
            *out = p.detach();
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
};

// These live in static storage and must never be deleted; Fabrica's empty destruir ensures that,
// even if callers release more often than they add.
VisualTreeHelper visualTreeHelper;
CompositionTarget compositionTarget;
DispatcherQueue dispatcherQueue;
SolidColorBrush solidColorBrush;
AcrylicBrush acrylicBrush;

}  // namespace

bool interno::igual(HSTRING s, const wchar_t* nome) noexcept {
    UINT32 n = 0;
    const wchar_t* texto = WindowsGetStringRawBuffer(s, &n);
    // Lengths are compared first, which rejects prefixes (2 characters against 3 fail at once) and
    // keeps wmemcmp inside both buffers. A null HSTRING reads as length 0, so it equals only an
    // empty name.
    return n == std::wcslen(nome) && std::wmemcmp(texto, nome, n) == 0;
}

}  // namespace standin

#ifdef _WIN32
// C linkage keeps the exported name unmangled, so a loader can find the function by name.
#define STANDIN_EXPORTAR extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORTAR extern "C"
#endif

STANDIN_EXPORTAR HRESULT STDMETHODCALLTYPE DllGetActivationFactory(HSTRING classe, IActivationFactory** out) {
    using namespace standin;
    if (!out) return E_POINTER;
    *out = nullptr;
    IActivationFactory* f = nullptr;
    if (igual(classe, xaml::classeVisualTreeHelper)) {
        f = &visualTreeHelper;
    } else if (igual(classe, xaml::classeCompositionTarget)) {
        f = &compositionTarget;
    } else if (igual(classe, xaml::classeDispatcherQueue)) {
        f = &dispatcherQueue;
    } else if (igual(classe, xaml::classeSolidColorBrush)) {
        f = &solidColorBrush;
    } else if (igual(classe, xaml::classeAcrylicBrush)) {
        f = &acrylicBrush;
    } else {
        // Returns that function's own result and skips the AddRef below, with `*out` already null
        // on entry.
        return interno::fabricaDePropriedades(classe, out);
    }
    // The reference the caller must release; the object's initial count of 1 is not given away.
    f->AddRef();
    *out = f;
    return S_OK;
}
