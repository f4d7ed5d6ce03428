// The dependency-property identifiers of Shape.Fill and FrameworkElement.RequestedTheme, the
// unset sentinel, boxed themes and the statics that hand them out.
#include <cwchar>

#include "standin/interno.h"

namespace standin::interno {

namespace {

// Private interface id that marks a theme box made here. Only CaixaDeTema::interfaceDe answers it,
// which is how abrirCaixaDeTema tells such a box from any other object.
constexpr GUID iidCaixa = {0x5e7a1d10, 0x0b1f, 0x4c3e, {0x9a, 0x11, 0x4d, 0x2f, 0x60, 0x71, 0x83, 0x03}};

// The length comes from wcslen, so s must be non-null and end in a null character.
HRESULT texto(const wchar_t* s, HSTRING* out) noexcept {
    if (!out) return E_POINTER;
    return WindowsCreateString(s, static_cast<UINT32>(std::wcslen(s)), out);
}

// Lives as long as the process: references are counted but never free it.
class Identificador final : public Inspectavel<Identificador, xaml::IDependencyProperty, IAgileObject> {
public:
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* out) override { return texto(xaml::classeDependencyProperty, out); }
    HRESULT STDMETHODCALLTYPE slot6() override { return E_NOTIMPL; }
    // Nothing to delete: the identifiers have static storage.
    void destruir() noexcept {}
};

class NaoDefinido final : public Inspectavel<NaoDefinido, IInspectable, IAgileObject> {
public:
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* out) override { return texto(L"Windows.Foundation.Object", out); }
    void destruir() noexcept {}
};

class CaixaDeTema final : public Inspectavel<CaixaDeTema, IInspectable, IAgileObject> {
public:
    explicit CaixaDeTema(ElementTheme t) : tema(t) {}
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* out) override {
        return texto(L"Windows.Foundation.IReference`1<Windows.UI.Xaml.ElementTheme>", out);
    }
    const ElementTheme tema;

private:
    friend Objeto;
    void* interfaceDe(REFIID riid) noexcept {
        // Hands back the object itself, not one of its interfaces, because abrirCaixaDeTema
        // receives the pointer as a CaixaDeTema*. A cast to a base here could shift the address
        // and break that read.
        if (riid == iidCaixa) return this;
        return Inspectavel::interfaceDe(riid);
    }
    ~CaixaDeTema() = default;
};

// Their addresses are their identity: propriedadeDe compares pointers, so there must be just one
// object per property.
Identificador preenchimento, tema;
NaoDefinido naoDefinidoUnico;
// Atomic, so threads can read and switch the theme without a lock.
std::atomic<ElementTheme> temaDoSistema{ElementTheme::Dark};

// The identifier (or sentinel) as an out value with its reference, after the injected failure.
template <class T>
HRESULT dar(Operacao op, T* valor, T** out) noexcept {
    // Called before out is checked, so a call with a null out still goes through passar. Its
    // failure is returned only once *out has been cleared.
    HRESULT hr = passar(op);
    if (!out) return E_POINTER;
    *out = nullptr;
    if (FAILED(hr)) return hr;
    // This reference belongs to the caller, who must release it.
    valor->AddRef();
    *out = valor;
    return S_OK;
}

class Shape final : public Fabrica<xaml::IShapeStatics> {
public:
    Shape() : Fabrica(xaml::classeShape) {}
    HRESULT STDMETHODCALLTYPE get_FillProperty(xaml::IDependencyProperty** out) override {
        // The template argument is spelled out because T would otherwise be deduced as
        // Identificador from the second argument and as the interface from out, and the call would
        // not compile.
        return dar<xaml::IDependencyProperty>(Operacao::GetFillProperty, &preenchimento, out);
    }
};

class FrameworkElement final : public Fabrica<xaml::IFrameworkElementStatics2> {
public:
    FrameworkElement() : Fabrica(xaml::classeFrameworkElement) {}
    HRESULT STDMETHODCALLTYPE get_RequestedThemeProperty(xaml::IDependencyProperty** out) override {
        return dar<xaml::IDependencyProperty>(Operacao::GetRequestedThemeProperty, &tema, out);
    }
};

class DependencyProperty final : public Fabrica<xaml::IDependencyPropertyStatics> {
public:
    DependencyProperty() : Fabrica(xaml::classeDependencyProperty) {}
    HRESULT STDMETHODCALLTYPE get_UnsetValue(IInspectable** out) override {
        return dar<IInspectable>(Operacao::GetUnsetValue, static_cast<IInspectable*>(&naoDefinidoUnico), out);
    }
};

Shape shape;
FrameworkElement frameworkElement;
DependencyProperty dependencyProperty;


}  // namespace

Propriedade propriedadeDe(xaml::IDependencyProperty* dp) noexcept {
    // Compares addresses without calling into dp, so null or a foreign identifier simply gives
    // Nenhuma.
    if (dp == static_cast<xaml::IDependencyProperty*>(&preenchimento)) return Propriedade::Preenchimento;
    if (dp == static_cast<xaml::IDependencyProperty*>(&tema)) return Propriedade::Tema;
    return Propriedade::Nenhuma;
}

// The reverse of propriedadeDe. The pointer comes without an added reference, unlike the one the
// statics give out through dar; Nenhuma yields null.
xaml::IDependencyProperty* identificador(Propriedade p) noexcept {
    switch (p) {
        case Propriedade::Preenchimento: return &preenchimento;
        case Propriedade::Tema: return &tema;
        default: return nullptr;
    }
}

IInspectable* naoDefinido() noexcept { return &naoDefinidoUnico; }

// The caller takes over the new box's first reference, so there is no AddRef. If the allocation
// throws, *out stays null and the answer is E_OUTOFMEMORY.
HRESULT caixaDeTema(ElementTheme t, IInspectable** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        *out = new CaixaDeTema(t);
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// Returns true only for a box made by caixaDeTema; for null or any other object it returns false
// and leaves t as it was.
bool abrirCaixaDeTema(IInspectable* v, ElementTheme& t) noexcept {
    if (!v) return false;
    CaixaDeTema* c = nullptr;
    if (FAILED(v->QueryInterface(iidCaixa, reinterpret_cast<void**>(&c))) || !c) return false;
    // Copied before Release, which may drop the last reference and destroy the box.
    t = c->tema;
    c->Release();
    return true;
}

ElementTheme temaDoSistemaAgora() noexcept { return temaDoSistema.load(); }
void definirTemaDoSistema(ElementTheme t) noexcept { temaDoSistema.store(t); }

// Picks one of the three static factories by class name. For an unknown name *out is not written,
// so callers must look at the result first; out itself must not be null.
HRESULT fabricaDePropriedades(HSTRING classe, IActivationFactory** out) noexcept {
    IActivationFactory* f = nullptr;
    if (igual(classe, xaml::classeShape)) {
        f = &shape;
    } else if (igual(classe, xaml::classeFrameworkElement)) {
        f = &frameworkElement;
    } else if (igual(classe, xaml::classeDependencyProperty)) {
        f = &dependencyProperty;
    } else {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    f->AddRef();
    *out = f;
    return S_OK;
}

}  // namespace standin::interno
