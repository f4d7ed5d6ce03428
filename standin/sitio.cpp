// The diagnostics site handed to SetSite: IXamlDiagnostics and IVisualTreeService3.
#include "standin/interno.h"

namespace standin {

namespace {

// Both flags are fixed at construction, so an interface that is left out stays absent for the
// site's whole life.
class Sitio final : public interno::Objeto<Sitio, IXamlDiagnostics, IVisualTreeService3, IAgileObject> {
public:
    Sitio(bool comDiagnostico, bool comServico) : comDiagnostico_(comDiagnostico), comServico_(comServico) {}

    HRESULT STDMETHODCALLTYPE GetDispatcher(IInspectable** out) override { return nada(out); }
    HRESULT STDMETHODCALLTYPE GetUiLayer(IInspectable** out) override { return nada(out); }
    HRESULT STDMETHODCALLTYPE GetApplication(IInspectable** out) override { return nada(out); }
    HRESULT STDMETHODCALLTYPE GetIInspectableFromHandle(InstanceHandle h, IInspectable** out) override {
        // The handle lookup and the watcher list live outside this class, so separate sites share
        // them.
        return interno::objetoDoHandle(h, out);
    }

    HRESULT STDMETHODCALLTYPE AdviseVisualTreeChange(IVisualTreeServiceCallback* cb) override {
        return interno::aconselhar(cb);
    }

private:
    friend Objeto;
    // IUnknown stays even when IXamlDiagnostics is left out; the three tree services are one.
    void* interfaceDe(REFIID riid) noexcept {
        // Refuses just this id; a query for IUnknown goes on to Objeto::interfaceDe and succeeds.
        if (riid == __uuidof(IXamlDiagnostics) && !comDiagnostico_) return nullptr;
        // Each later service extends the earlier one, so a single IVisualTreeService3 pointer
        // serves all three ids. Without comServico all three are refused together.
        if (riid == __uuidof(IVisualTreeService) || riid == __uuidof(IVisualTreeService2) ||
            riid == __uuidof(IVisualTreeService3))
            return comServico_ ? static_cast<IVisualTreeService3*>(this) : nullptr;
        return Objeto::interfaceDe(riid);
    }
    ~Sitio() = default;
    // Clears the out value before failing, so a caller that ignores the result finds null rather
    // than garbage.
    static HRESULT nada(IInspectable** out) {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    const bool comDiagnostico_, comServico_;
};

}  // namespace

Com<IUnknown> criarSitio(bool comDiagnostico, bool comServico) {
    try {
        // The cast picks one base, since Sitio reaches IUnknown through several and a direct
        // conversion would be ambiguous. attach takes over the first reference.
        return Com<IUnknown>::attach(static_cast<IXamlDiagnostics*>(new Sitio(comDiagnostico, comServico)));
    } catch (...) {
        return {};
    }
}

}  // namespace standin
