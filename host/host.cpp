/*
 * Turns the platform's COM calls into plain functions: results come back by value or in a Com
 * holder, and a failed HRESULT goes through verificar, which raises it. Calls on a class rather
 * than an object first fetch its statics or factory with estatica, which activates it by name and
 * keeps it through unico. The property identifiers are kept the same way and lent out as raw
 * pointers, which callers must not release. A subscription's token has to be kept by the caller
 * for the matching cancel function.
 */
#include "host/host.h"

#include <atomic>
#include <cwchar>

namespace host {

namespace {

// A value the platform hands out that never changes (a statics object, a property identifier,
// the unset sentinel): asked for once per process and kept, since the library never unloads.
template <class T, class Pedir>
T* unico(std::atomic<T*>& cache, Pedir&& pedir) {
    // Acquire pairs with the release in the exchange below, so a thread that sees the pointer also
    // sees the object behind it fully built.
    if (T* p = cache.load(std::memory_order_acquire)) return p;
    T* novo = nullptr;
    verificar(pedir(&novo));
    // A success without an object must stop here, since callers use the result unchecked.
    if (!novo) throw ErroHost(E_NOINTERFACE);
    T* esperado = nullptr;
    // Two threads may both get this far. One stores its pointer, and its reference stays with the
    // cache for good; for the other the exchange fails and writes the stored pointer into
    // esperado, so it lets its own reference go and uses the winner's. After a failed request
    // nothing is stored and the next call asks again.
    if (!cache.compare_exchange_strong(esperado, novo, std::memory_order_acq_rel)) {
        novo->Release();
        return esperado;
    }
    return novo;
}

template <class I>
I* estatica(const wchar_t* classe) {
    static std::atomic<I*> cache{nullptr};
    return unico(cache, [classe](I** out) {
        HSTRING nome = nullptr;
        HRESULT hr = WindowsCreateString(classe, static_cast<UINT32>(std::wcslen(classe)), &nome);
        if (FAILED(hr)) return hr;
        hr = RoGetActivationFactory(nome, __uuidof(I), reinterpret_cast<void**>(out));
        // Freed on success and on failure alike, before the result is looked at.
        WindowsDeleteString(nome);
        return hr;
    });
}

Com<xaml::IDependencyObject> objetoDependente(IUnknown* elemento) {
    Com<xaml::IDependencyObject> o;
    verificar(elemento->QueryInterface(__uuidof(xaml::IDependencyObject), o.putVoid()));
    return o;
}

Com<xaml::IDependencyObject2> objetoDependente2(IUnknown* elemento) {
    Com<xaml::IDependencyObject2> o;
    verificar(elemento->QueryInterface(__uuidof(xaml::IDependencyObject2), o.putVoid()));
    return o;
}

// Owner of one HSTRING, freed on every way out, exceptions included. A copy would free it twice.
// put does not free a string already held, so it is for filling once.
class StringHost {
public:
    StringHost() = default;
    StringHost(const StringHost&) = delete;
    StringHost& operator=(const StringHost&) = delete;
    ~StringHost() { WindowsDeleteString(s_); }
    HSTRING* put() { return &s_; }
    HSTRING get() const { return s_; }

private:
    HSTRING s_ = nullptr;
};

}  // namespace

Com<IInspectable> objetoDoHandle(IXamlDiagnostics* diagnostico, InstanceHandle handle) noexcept {
    Com<IInspectable> objeto;
    if (!diagnostico || FAILED(diagnostico->GetIInspectableFromHandle(handle, objeto.put()))) return {};
    return objeto;
}

bool classeE(IInspectable* objeto, const wchar_t* nome, std::size_t tamanho) {
    StringHost classe;
    verificar(objeto->GetRuntimeClassName(classe.put()));
    UINT32 n = 0;
    const wchar_t* texto = WindowsGetStringRawBuffer(classe.get(), &n);
    // Length first, so wmemcmp never reads past the shorter text and a name that merely starts
    // with nome does not match. A null HSTRING counts as length 0.
    return n == tamanho && std::wmemcmp(texto, nome, tamanho) == 0;
}

Com<xaml::IDependencyObject> pai(xaml::IDependencyObject* elemento) {
    Com<xaml::IDependencyObject> r;
    verificar(estatica<xaml::IVisualTreeHelperStatics>(xaml::classeVisualTreeHelper)->GetParent(elemento, r.put()));
    return r;
}

// Lets a caller remember an object without keeping it alive; one that offers no
// IWeakReferenceSource raises.
Com<IWeakReference> referenciaFraca(IUnknown* objeto) {
    Com<IWeakReferenceSource> fonte;
    verificar(objeto->QueryInterface(__uuidof(IWeakReferenceSource), fonte.putVoid()));
    Com<IWeakReference> fraca;
    verificar(fonte->GetWeakReference(fraca.put()));
    return fraca;
}

ElementTheme temaPedido(xaml::IFrameworkElement* elemento) {
    Com<xaml::IFrameworkElement2> e2;
    verificar(elemento->QueryInterface(__uuidof(xaml::IFrameworkElement2), e2.putVoid()));
    ElementTheme tema = ElementTheme::Default;
    verificar(e2->get_RequestedTheme(&tema));
    return tema;
}

void definirTemaPedido(xaml::IFrameworkElement* elemento, ElementTheme tema) {
    Com<xaml::IFrameworkElement2> e2;
    verificar(elemento->QueryInterface(__uuidof(xaml::IFrameworkElement2), e2.putVoid()));
    verificar(e2->put_RequestedTheme(tema));
}

Com<xaml::IBrush> preenchimento(xaml::IShape* forma) {
    Com<xaml::IBrush> r;
    verificar(forma->get_Fill(r.put()));
    return r;
}

void definirPreenchimento(xaml::IShape* forma, xaml::IBrush* pincel) { verificar(forma->put_Fill(pincel)); }

Com<xaml::ISolidColorBrush> novoPincel(Color cor) {
    Com<xaml::ISolidColorBrush> r;
    verificar(estatica<xaml::ISolidColorBrushFactory>(xaml::classeSolidColorBrush)->CreateInstanceWithColor(cor, r.put()));
    // Success with no brush is treated as a failure, so callers never have to test the result.
    if (!r) throw ErroHost(E_POINTER);
    return r;
}

Color corDoPincel(xaml::ISolidColorBrush* pincel) {
    Color c{};
    verificar(pincel->get_Color(&c));
    return c;
}

void definirCorDoPincel(xaml::ISolidColorBrush* pincel, Color cor) { verificar(pincel->put_Color(cor)); }

double opacidade(xaml::IBrush* pincel) {
    double v = 0;
    verificar(pincel->get_Opacity(&v));
    return v;
}

Color corDaTinta(xaml::IAcrylicBrush* pincel) {
    Color c{};
    verificar(pincel->get_TintColor(&c));
    return c;
}

double opacidadeDaTinta(xaml::IAcrylicBrush* pincel) {
    double v = 0;
    verificar(pincel->get_TintOpacity(&v));
    return v;
}

Com<xaml::IAcrylicBrush> novoAcrilico() {
    Com<IInspectable> interno;  // nothing to aggregate into: whatever comes back is only let go
    Com<xaml::IAcrylicBrush> r;
    verificar(estatica<xaml::IAcrylicBrushFactory>(xaml::classeAcrylicBrush)->CreateInstance(nullptr, interno.put(), r.put()));
    if (!r) throw ErroHost(E_POINTER);
    return r;
}

void definirFonteDoFundo(xaml::IAcrylicBrush* pincel, xaml::AcrylicBackgroundSource fonte) {
    verificar(pincel->put_BackgroundSource(fonte));
}

void definirCorDaTinta(xaml::IAcrylicBrush* pincel, Color cor) { verificar(pincel->put_TintColor(cor)); }

void definirOpacidadeDaTinta(xaml::IAcrylicBrush* pincel, double opacidade) { verificar(pincel->put_TintOpacity(opacidade)); }

Com<xaml::IXamlCompositionBrushBase> baseDeComposicao(IUnknown* pincel) {
    Com<xaml::IXamlCompositionBrushBase> r;
    verificar(pincel->QueryInterface(__uuidof(xaml::IXamlCompositionBrushBase), r.putVoid()));
    if (!r) throw ErroHost(E_NOINTERFACE);
    return r;
}

void definirCorDeReserva(xaml::IXamlCompositionBrushBase* pincel, Color cor) { verificar(pincel->put_FallbackColor(cor)); }

Com<xaml::IDispatcherQueue> filaDestaThread() {
    Com<xaml::IDispatcherQueue> r;
    verificar(estatica<xaml::IDispatcherQueueStatics>(xaml::classeDispatcherQueue)->GetForCurrentThread(r.put()));
    return r;
}

bool enfileirar(xaml::IDispatcherQueue* fila, xaml::IDispatcherQueueHandler* manipulador) {
    boolean aceito = 0;
    // Two kinds of no: a failed call raises, a refusal leaves aceito at 0 and returns false.
    verificar(fila->TryEnqueue(manipulador, &aceito));
    return aceito != 0;
}

INT64 assinarQuadros(xaml::IRenderingHandler* manipulador) {
    EventRegistrationToken token{};
    verificar(estatica<xaml::ICompositionTargetStatics>(xaml::classeCompositionTarget)->add_Rendering(manipulador, &token));
    return token.value;
}

void cancelarQuadros(INT64 token) noexcept {
    // estatica can throw, and an exception leaving a noexcept function would end the process; the
    // result of the removal itself is not looked at.
    try {
        EventRegistrationToken t{};
        t.value = token;
        estatica<xaml::ICompositionTargetStatics>(xaml::classeCompositionTarget)->remove_Rendering(t);
    } catch (...) {
        // a failed removal is ignored
    }
}

xaml::IDependencyProperty* propriedadeDoPreenchimento() {
    static std::atomic<xaml::IDependencyProperty*> cache{nullptr};
    return unico(cache, [](xaml::IDependencyProperty** out) {
        return estatica<xaml::IShapeStatics>(xaml::classeShape)->get_FillProperty(out);
    });
}

xaml::IDependencyProperty* propriedadeDoTema() {
    static std::atomic<xaml::IDependencyProperty*> cache{nullptr};
    return unico(cache, [](xaml::IDependencyProperty** out) {
        return estatica<xaml::IFrameworkElementStatics2>(xaml::classeFrameworkElement)->get_RequestedThemeProperty(out);
    });
}

bool temValorLocal(IUnknown* elemento, xaml::IDependencyProperty* dp) {
    static std::atomic<IInspectable*> cache{nullptr};
    IInspectable* naoDefinido = unico(cache, [](IInspectable** out) {
        return estatica<xaml::IDependencyPropertyStatics>(xaml::classeDependencyProperty)->get_UnsetValue(out);
    });
    Com<IInspectable> local;
    verificar(objetoDependente(elemento)->ReadLocalValue(dp, local.put()));
    if (!local) return true;  // a local value of null is a local value too
    // The same object can answer with different pointers for different interfaces. COM promises a
    // stable pointer for IUnknown alone, so identity is compared through it.
    Com<IUnknown> a, b;
    local->QueryInterface(__uuidof(IUnknown), a.putVoid());
    naoDefinido->QueryInterface(__uuidof(IUnknown), b.putVoid());
    return a.get() != b.get();
}

void limparValor(IUnknown* elemento, xaml::IDependencyProperty* dp) { verificar(objetoDependente(elemento)->ClearValue(dp)); }

INT64 ouvirPropriedade(IUnknown* elemento, xaml::IDependencyProperty* dp, xaml::IDependencyPropertyChangedCallback* cb) {
    INT64 token = 0;
    // The token belongs to this element and dp; deixarDeOuvir needs all three.
    verificar(objetoDependente2(elemento)->RegisterPropertyChangedCallback(dp, cb, &token));
    return token;
}

// Unlike cancelarQuadros, a failed removal raises here.
void deixarDeOuvir(IUnknown* elemento, xaml::IDependencyProperty* dp, INT64 token) {
    verificar(objetoDependente2(elemento)->UnregisterPropertyChangedCallback(dp, token));
}

}  // namespace host
