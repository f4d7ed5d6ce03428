// The diagnostics site handed to SetSite: IXamlDiagnostics and IVisualTreeService3.
#include "standin/interno.h"

namespace standin {

namespace {

class Sitio final : public IXamlDiagnostics, public IVisualTreeService3, public IAgileObject {
public:
    Sitio(bool comDiagnostico, bool comServico) : comDiagnostico_(comDiagnostico), comServico_(comServico) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == __uuidof(IUnknown)) {
            *ppv = static_cast<IXamlDiagnostics*>(this);
        } else if (riid == __uuidof(IXamlDiagnostics) && comDiagnostico_) {
            *ppv = static_cast<IXamlDiagnostics*>(this);
        } else if ((riid == __uuidof(IVisualTreeService) || riid == __uuidof(IVisualTreeService2) ||
                    riid == __uuidof(IVisualTreeService3)) &&
                   comServico_) {
            *ppv = static_cast<IVisualTreeService3*>(this);
        } else if (riid == __uuidof(IAgileObject)) {
            *ppv = static_cast<IAgileObject*>(this);
        } else {
            return E_NOINTERFACE;
        }
        static_cast<IUnknown*>(*ppv)->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG r = refs_.fetch_sub(1) - 1;
        if (r == 0) delete this;
        return r;
    }

    HRESULT STDMETHODCALLTYPE GetDispatcher(IInspectable** out) override { return nada(out); }
    HRESULT STDMETHODCALLTYPE GetUiLayer(IInspectable** out) override { return nada(out); }
    HRESULT STDMETHODCALLTYPE GetApplication(IInspectable** out) override { return nada(out); }
    HRESULT STDMETHODCALLTYPE GetIInspectableFromHandle(InstanceHandle h, IInspectable** out) override {
        return interno::objetoDoHandle(h, out);
    }

    HRESULT STDMETHODCALLTYPE AdviseVisualTreeChange(IVisualTreeServiceCallback* cb) override {
        return interno::aconselhar(cb);
    }

private:
    ~Sitio() = default;
    static HRESULT nada(IInspectable** out) {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    std::atomic<ULONG> refs_{1};
    const bool comDiagnostico_, comServico_;
};

}  // namespace

Com<IUnknown> criarSitio(bool comDiagnostico, bool comServico) {
    try {
        return Com<IUnknown>::attach(static_cast<IXamlDiagnostics*>(new Sitio(comDiagnostico, comServico)));
    } catch (...) {
        return {};
    }
}

}  // namespace standin
