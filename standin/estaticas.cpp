// The activatable classes: each an activation factory that also answers its statics.
#include <cwchar>

#include "standin/interno.h"

namespace standin {

namespace {

using namespace interno;

// A statics object lives as long as the process; references are counted but never free it.
template <class Estaticas>
class Fabrica : public IActivationFactory, public Estaticas, public IAgileObject {
public:
    explicit Fabrica(const wchar_t* classe) : classe_(classe) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IInspectable) || riid == __uuidof(IActivationFactory)) {
            *ppv = static_cast<IActivationFactory*>(this);
        } else if (riid == __uuidof(Estaticas)) {
            *ppv = static_cast<Estaticas*>(this);
        } else if (riid == __uuidof(IAgileObject)) {
            *ppv = static_cast<IAgileObject*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override { return refs_.fetch_sub(1) - 1; }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* n, IID** iids) override {
        if (!n || !iids) return E_POINTER;
        *n = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* out) override {
        if (!out) return E_POINTER;
        return WindowsCreateString(classe_, static_cast<UINT32>(std::wcslen(classe_)), out);
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* t) override {
        if (!t) return E_POINTER;
        *t = BaseTrust;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

    const wchar_t* classe() const { return classe_; }

private:
    std::atomic<ULONG> refs_{1};
    const wchar_t* classe_;
};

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

class DispatcherQueue final : public Fabrica<xaml::IDispatcherQueueStatics> {
public:
    DispatcherQueue() : Fabrica(xaml::classeDispatcherQueue) {}
    HRESULT STDMETHODCALLTYPE GetForCurrentThread(xaml::IDispatcherQueue** out) override {
        HRESULT hr = passar(Operacao::GetForCurrentThread);
        if (FAILED(hr)) return hr;
        if (!out) return E_POINTER;
        *out = nullptr;
        Nucleo* n = nucleoAtual();
        if (n && n->comFila) n->fila.copyTo(out);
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
        try {
            Com<xaml::IBrush> p = novoPincelSolido(cor, 1.0);
            hr = p->QueryInterface(__uuidof(xaml::ISolidColorBrush), reinterpret_cast<void**>(out));
            if (SUCCEEDED(hr)) contarPincelCriado();
            return hr;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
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

VisualTreeHelper visualTreeHelper;
CompositionTarget compositionTarget;
DispatcherQueue dispatcherQueue;
SolidColorBrush solidColorBrush;

bool igual(HSTRING s, const wchar_t* nome) {
    UINT32 n = 0;
    const wchar_t* texto = WindowsGetStringRawBuffer(s, &n);
    return n == std::wcslen(nome) && std::wmemcmp(texto, nome, n) == 0;
}

}  // namespace

}  // namespace standin

#ifdef _WIN32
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
    } else {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    f->AddRef();
    *out = f;
    return S_OK;
}
