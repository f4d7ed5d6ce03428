// Elements, brushes, the trees and the reports of tree changes to advised watchers.
#include <algorithm>
#include <cmath>
#include <cwchar>
#include <future>
#include <optional>

#include "standin/interno.h"

namespace standin {

namespace interno {

namespace {

// Private identities, so that an interface pointer can be recognised as the stand-in's own.
constexpr GUID iidElem = {0x5e7a1d10, 0x0b1f, 0x4c3e, {0x9a, 0x11, 0x4d, 0x2f, 0x60, 0x71, 0x83, 0x01}};
constexpr GUID iidPincel = {0x5e7a1d10, 0x0b1f, 0x4c3e, {0x9a, 0x11, 0x4d, 0x2f, 0x60, 0x71, 0x83, 0x02}};

// The length is passed on its own, so a zero unit inside the text does not cut it. Empty text
// gives a null HSTRING with S_OK, which is how Windows writes an empty string.
HRESULT textoHs(const std::wstring& s, HSTRING* out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    return WindowsCreateString(s.c_str(), static_cast<UINT32>(s.size()), out);
}

// An element without a UI thread has temDona false and passes on every thread.
bool naThread(const std::thread::id& dona, bool temDona) {
    return !temDona || dona == std::this_thread::get_id();
}

}  // namespace

class BlocoFraco;

// ---- the world ----

struct Relato {
    // A Relato is a copy taken under mundo().trava, so the report posted to another thread reads
    // nothing from the element, which may have changed or gone by then. This pointer also keeps
    // the target thread's core alive.
    std::shared_ptr<Nucleo> thread;
    ParentChildRelation relacao{};
    InstanceHandle handle = 0;
    std::wstring tipo, nome;
    bool semNome = false;
    unsigned numFilhos = 0;
};

// The state shared by all threads, under `trava`. `vivos` and `handles` hold plain pointers
// without a reference; ~Elem takes them out under the same lock. Whoever reads one there must get
// a reference with tentarAddRef before leaving the lock. `presentes` does hold references, so an
// element in a tree stays alive without the caller's help.
struct Mundo {
    std::mutex trava;
    std::unordered_set<Elem*> vivos;
    std::unordered_map<InstanceHandle, Elem*> handles;
    std::vector<Com<Elem>> presentes;  // in trees, in the order they were added
    std::vector<Com<IVisualTreeServiceCallback>> vigias;
    // Shared, so that notificar can copy the pointer under the lock and call the function outside
    // it, even while observar puts another in its place.
    std::shared_ptr<std::function<void(const Evento&)>> observador;
    // Only goes up, and reiniciar leaves it alone, so an old handle does not come to mean a new
    // element. Zero is free to mean "no parent".
    InstanceHandle proximoHandle = 0x1000;
};

Mundo& mundo() {
    static Mundo* m = new Mundo;  // never destroyed: threads may still report at exit
    return *m;
}

// ---- weak references ----

class BlocoFraco final : public Objeto<BlocoFraco, IWeakReference, IAgileObject> {
public:
    // Holds no reference to the element: a counted one would make a cycle with Elem::bloco and
    // neither would be freed.
    explicit BlocoFraco(Elem* alvo) : alvo_(alvo) {}

    HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** out) override;

    // A counted pointer to the element, or an empty one when it is gone or going.
    Com<Elem> resolver() noexcept;
    // Takes the same lock as resolver, so destruir waits here for a resolver still looking at the
    // element, and a later one finds null.
    void esquecer() noexcept {
        std::lock_guard<std::mutex> g(trava_);
        alvo_ = nullptr;
    }

private:
    friend Objeto;
    ~BlocoFraco() = default;
    std::mutex trava_;
    Elem* alvo_;
};

// ---- elements ----

struct Ouvinte {
    INT64 token;
    Propriedade propriedade;
    Com<xaml::IDependencyPropertyChangedCallback> callback;
};

// Starts at 1, so that zero, which RegisterPropertyChangedCallback leaves in `token` on failure,
// is not a token in use.
std::atomic<INT64> proximoOuvinte{1};

// An element of the tree, a shape when desc.forma is set. The COM setters and the host's functions
// meet in mudarPreenchimento and mudarTema, which change a level under mundo().trava, work out the
// value in force, leave the lock, and then tell the observer and the callbacks. The last Release
// runs ~Elem, which takes mundo().trava, a lock that cannot be taken twice: drop no reference that
// may be the last one while holding it.
class Elem final : public Inspectavel<Elem, xaml::IDependencyObject, xaml::IDependencyObject2, xaml::IFrameworkElement,
                                      xaml::IFrameworkElement2, xaml::IShape, IWeakReferenceSource, IAgileObject> {
public:
    // The parameter hides the member of the same name and has been moved from when the body runs,
    // so the body must write this->dona. `attach` takes over the reference that the new block is
    // born with.
    Elem(const Elemento& e, std::shared_ptr<Nucleo> dona)
        : desc(e), dona(std::move(dona)), bloco(Com<BlocoFraco>::attach(new BlocoFraco(this))) {
        if (desc.classe.empty()) desc.classe = desc.tipo;
        tema = desc.tema;
        if (this->dona) {
            donaId = this->dona->idStd;
            temDona = true;
        }
    }

    // Elem inherits IInspectable through several interfaces. Going through IDependencyObject picks
    // one of them, so the same element is given as the same pointer each time.
    IInspectable* identidade() noexcept { return static_cast<xaml::IDependencyObject*>(this); }

    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* out) override {
        HRESULT hr = passar(Operacao::GetRuntimeClassName);
        if (out) *out = nullptr;
        if (FAILED(hr)) return hr;
        return textoHs(desc.classe, out);
    }

    // The members of the element keep this order: the injected failure, the arguments, the thread,
    // then the value under the lock. A failure asked for by a test thus wins over a violation,
    // which is then not counted.
    HRESULT STDMETHODCALLTYPE get_RequestedTheme(ElementTheme* v) override {
        HRESULT hr = passar(Operacao::GetRequestedTheme);
        if (FAILED(hr)) return hr;
        if (!v) return E_POINTER;
        if (!naThread(donaId, temDona)) return violar("get_RequestedTheme off the element's thread");
        std::lock_guard<std::mutex> g(mundo().trava);
        *v = tema;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_RequestedTheme(ElementTheme v) override;

    // IDependencyObject: Fill and RequestedTheme only.
    HRESULT STDMETHODCALLTYPE GetValue(xaml::IDependencyProperty* dp, IInspectable** out) override;
    HRESULT STDMETHODCALLTYPE SetValue(xaml::IDependencyProperty* dp, IInspectable* valor) override;
    HRESULT STDMETHODCALLTYPE ClearValue(xaml::IDependencyProperty* dp) override;
    HRESULT STDMETHODCALLTYPE ReadLocalValue(xaml::IDependencyProperty* dp, IInspectable** out) override;
    // These two hold their places in the interface's vtable, so they must stay even though they do
    // nothing.
    HRESULT STDMETHODCALLTYPE slot10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE slot11() override { return E_NOTIMPL; }
    // IDependencyObject2.
    HRESULT STDMETHODCALLTYPE RegisterPropertyChangedCallback(xaml::IDependencyProperty* dp,
                                                              xaml::IDependencyPropertyChangedCallback* cb,
                                                              INT64* token) override;
    HRESULT STDMETHODCALLTYPE UnregisterPropertyChangedCallback(xaml::IDependencyProperty* dp, INT64 token) override;

    HRESULT STDMETHODCALLTYPE get_Fill(xaml::IBrush** out) override {
        HRESULT hr = passar(Operacao::GetFill);
        if (FAILED(hr)) return hr;
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!naThread(donaId, temDona)) return violar("get_Fill off the element's thread");
        std::lock_guard<std::mutex> g(mundo().trava);
        // Copied under the lock, so another thread cannot replace `fill` in the middle of it.
        fill.copyTo(out);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Fill(xaml::IBrush* b) override {
        HRESULT hr = passar(Operacao::PutFill);
        if (FAILED(hr)) return hr;
        if (!naThread(donaId, temDona)) return violar("put_Fill off the element's thread");
        // definirFill has already counted the violation; here it only becomes an HRESULT.
        return definirFill(b) ? S_OK : RPC_E_WRONG_THREAD;
    }

    HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** out) override {
        HRESULT hr = passar(Operacao::GetWeakReference);
        if (!out) return E_POINTER;
        *out = nullptr;
        if (FAILED(hr)) return hr;
        // There is one block per element, shared by those who ask, so this adds a reference to it
        // for the caller. The thread is not checked here.
        bloco->AddRef();
        *out = bloco.get();
        return S_OK;
    }

    // false (a violation counted, nothing set): the brush belongs to another UI thread.
    bool definirFill(xaml::IBrush* b) noexcept;
    bool naDona() const noexcept { return naThread(donaId, temDona); }

    // The value levels. Each call changes one level, works out the values in force again,
    // and reports what changed (observer events, property-change callbacks) on this thread.
    enum class Nivel { Local, Recurso, Sistema };
    // Local: `local` true sets `b`, and a null `b` still counts as a set value; false clears the
    // level. Recurso: `b` is the light brush and `escuro` the dark one, and `local` is not read.
    // Sistema: no level changes, the brush in force is just worked out again.
    void mudarPreenchimento(Nivel nivel, bool local, xaml::IBrush* b, xaml::IBrush* escuro = nullptr) noexcept;
    // Local: a value sets the level and nullopt clears it. Recurso: `claro` and `escuro` are
    // stored and `local` is not read. Sistema: only works out the theme again. With `contar` false
    // a local change is left out of mudancasDeTema.
    void mudarTema(Nivel nivel, std::optional<ElementTheme> local, ElementTheme claro = {}, ElementTheme escuro = {},
                   bool contar = true) noexcept;
    // Calls the callbacks of `p` registered now (outside every lock).
    void avisar(Propriedade p) noexcept;

    // Guarded by mundo().trava, apart from what never changes.
    Elemento desc;
    std::shared_ptr<Nucleo> dona;
    // A copy of the owner's thread id, set in the constructor together with temDona and not
    // changed after, so the thread checks need no lock.
    std::thread::id donaId;
    bool temDona = false;
    // The same block for the element's whole life. Children keep it as their `pai`, and relatoDe
    // compares these pointers to tell whether two elements have the same parent.
    Com<BlocoFraco> bloco;

    ElementTheme tema = ElementTheme::Default;  // in force
    // Counts local sets and clears, also those that leave the theme in force as it was.
    long mudancasDeTema = 0;
    // Empty means no local value. That is not the same as a local ElementTheme::Default, which
    // still hides the resource.
    std::optional<ElementTheme> temaLocal;
    bool temRecursoDeTema = false;
    ElementTheme temaClaro = ElementTheme::Default, temaEscuro = ElementTheme::Default;
    Com<xaml::IBrush> fill;  // in force
    // Holds no reference: it is valid only because `fill` holds the same brush, so both must
    // change together under the lock.
    Pincel* fillProprio = nullptr;  // fill, when it is a brush of the stand-in
    // A flag apart from the pointer, because a local null brush is a value: it hides the resource,
    // and ReadLocalValue tells it from "not set".
    bool temFillLocal = false;
    Com<xaml::IBrush> fillLocal;
    bool temRecursoDeFill = false;
    Com<xaml::IBrush> fillClaro, fillEscuro;
    std::vector<Ouvinte> ouvintes;
    // The host's own reaction to a change of Fill [0] or RequestedTheme [1], before the callbacks.
    std::function<void()> reacaoDoAnfitriao[2];
    // The parent's weak block, so a child does not keep its parent alive. Null for a root.
    Com<BlocoFraco> pai;
    // Copied from the parent, so that a report can still name the parent after it is gone.
    InstanceHandle handlePai = 0;
    // `outroHandle` stays zero until handleDe is asked for a second handle to the same element.
    InstanceHandle handle = 0, outroHandle = 0;
    // Makes objetoDoHandle refuse the handle while others still hold the element. adicionar clears
    // it.
    bool removido = false;

private:
    friend Objeto;
    // An element that is not a shape denies IShape, so callers can tell shapes by QueryInterface.
    // For the private identity the result is the Elem itself and not an interface, which is what
    // elemDe expects.
    void* interfaceDe(REFIID riid) noexcept {
        if (riid == __uuidof(xaml::IShape) && !desc.forma) return nullptr;
        if (riid == iidElem) return this;
        return Inspectavel::interfaceDe(riid);
    }
    // The weak block forgets the element first, so that a Resolve never reaches freed memory.
    void destruir() noexcept {
        bloco->esquecer();
        if (!naDona()) contarLiberacaoForaDaDona();
        delete this;
    }
    ~Elem() {
        Mundo& m = mundo();
        // `vivos` and `handles` hold this element without a reference, so it must leave them under
        // the lock before its memory goes. Until then a reader may still find it there, and its
        // tentarAddRef has to refuse it.
        std::lock_guard<std::mutex> g(m.trava);
        m.vivos.erase(this);
        m.handles.erase(handle);
        if (outroHandle) m.handles.erase(outroHandle);
    }
};

HRESULT BlocoFraco::Resolve(REFIID riid, IInspectable** out) {
    HRESULT hr = passar(Operacao::Resolve);
    if (!out) return E_POINTER;
    *out = nullptr;
    if (FAILED(hr)) return hr;
    Com<Elem> e = resolver();
    // An element that is gone is no error for a weak reference: the caller gets S_OK and a null
    // pointer.
    if (!e) return S_OK;
    return e->QueryInterface(riid, reinterpret_cast<void**>(out));
}

Com<Elem> BlocoFraco::resolver() noexcept {
    std::lock_guard<std::mutex> g(trava_);
    // While this lock is held destruir cannot get past esquecer, so the memory is still there when
    // tentarAddRef is tried. A plain AddRef would not do: the count may already have reached zero.
    if (!alvo_ || !alvo_->tentarAddRef()) return {};
    return Com<Elem>::attach(alvo_);
}

// ---- brushes ----

enum class TipoDePincel { Solido, Acrilico, Gradiente };

std::atomic<long> acrilicosVivos{0};

// One class for the three kinds of brush; `tipo` decides which interfaces it admits to. The values
// are under the brush's own `trava`. Where both locks are needed, mundo().trava comes first, as in
// adicionar, so nothing here may take mundo().trava while holding `trava`.
class Pincel final : public Inspectavel<Pincel, xaml::IBrush, xaml::ISolidColorBrush, xaml::IAcrylicBrush,
                                        xaml::IXamlCompositionBrushBase, IAgileObject> {
public:
    // Made on the calling UI thread, or loose until the first element it fills (vincular).
    explicit Pincel(TipoDePincel t) : tipo(t) {
        // On a thread that is not a UI thread there is no core, and the brush stays loose.
        if (Nucleo* n = nucleoDeUiAtual()) vincular(n->shared_from_this());
        if (tipo == TipoDePincel::Acrilico) acrilicosVivos.fetch_add(1);
    }

    // Gives a loose brush its owner; false when it already has another.
    bool vincular(const std::shared_ptr<Nucleo>& n) noexcept {
        // An element without a UI thread passes null here: it takes any brush and leaves the
        // brush's owner as it is.
        if (!n) return true;
        std::lock_guard<std::mutex> g(trava);
        // The first owner stays for good. Brush made loose, then used on thread A: it becomes A's
        // and the answer is true; again on A: true; then on B: false, and it is still A's.
        if (!dona_) {
            dona_ = n;
            dono_.store(n.get(), std::memory_order_release);
        }
        return dona_ == n;
    }
    // Read without the lock, from the atomic copy of the owner. A loose brush passes on every
    // thread.
    bool naDona() const noexcept {
        Nucleo* d = dono_.load(std::memory_order_acquire);
        return !d || d == nucleoAtual();
    }

    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* out) override {
        switch (tipo) {
            case TipoDePincel::Solido: return textoHs(xaml::classeSolidColorBrush, out);
            case TipoDePincel::Acrilico: return textoHs(xaml::classeAcrylicBrush, out);
            default: return textoHs(L"Windows.UI.Xaml.Media.LinearGradientBrush", out);
        }
    }

    HRESULT STDMETHODCALLTYPE get_Opacity(double* v) override { return ler(Operacao::GetOpacity, "get_Opacity", opacidade, v); }
    HRESULT STDMETHODCALLTYPE get_Color(Color* v) override { return ler(Operacao::GetColor, "get_Color", cor, v); }
    HRESULT STDMETHODCALLTYPE put_Color(Color v) override;
    HRESULT STDMETHODCALLTYPE get_BackgroundSource(xaml::AcrylicBackgroundSource* v) override {
        return ler(Operacao::Quantas, "get_BackgroundSource", fonte, v);
    }
    HRESULT STDMETHODCALLTYPE put_BackgroundSource(xaml::AcrylicBackgroundSource v) override {
        if (v != xaml::AcrylicBackgroundSource::HostBackdrop && v != xaml::AcrylicBackgroundSource::Backdrop)
            return E_INVALIDARG;
        // The source takes no part in the colour that corDe works out, so no shape shows another
        // colour. The same goes for put_FallbackColor.
        return escrever(Operacao::PutBackgroundSource, "put_BackgroundSource", fonte, v, false);
    }
    HRESULT STDMETHODCALLTYPE get_TintColor(Color* v) override { return ler(Operacao::GetTintColor, "get_TintColor", tinta, v); }
    HRESULT STDMETHODCALLTYPE put_TintColor(Color v) override {
        return escrever(Operacao::PutTintColor, "put_TintColor", tinta, v, true);
    }
    HRESULT STDMETHODCALLTYPE get_TintOpacity(double* v) override {
        return ler(Operacao::GetTintOpacity, "get_TintOpacity", opacidadeDaTinta, v);
    }
    HRESULT STDMETHODCALLTYPE put_TintOpacity(double v) override {
        return escrever(Operacao::PutTintOpacity, "put_TintOpacity", opacidadeDaTinta, v, true);
    }
    HRESULT STDMETHODCALLTYPE get_FallbackColor(Color* v) override { return ler(Operacao::Quantas, "get_FallbackColor", reserva, v); }
    HRESULT STDMETHODCALLTYPE put_FallbackColor(Color v) override {
        return escrever(Operacao::PutFallbackColor, "put_FallbackColor", reserva, v, false);
    }

    // Fixed at creation, so it is read without the lock.
    const TipoDePincel tipo;
    std::mutex trava;
    Color cor{0, 0, 0, 0};
    double opacidade = 1.0;
    xaml::AcrylicBackgroundSource fonte = xaml::AcrylicBackgroundSource::Backdrop;
    Color tinta{0, 0, 0, 0};
    double opacidadeDaTinta = 1.0;
    Color reserva{0, 0, 0, 0};

private:
    friend Objeto;
    // A property read: the injected failure first, the owner's thread, then the value under
    // the brush's lock.
    template <class T>
    HRESULT ler(Operacao op, const char* nome, const T& campo, T* v) {
        HRESULT hr = passar(op);
        if (FAILED(hr)) return hr;
        if (!v) return E_POINTER;
        if (!naDona()) return violar(nome);
        std::lock_guard<std::mutex> g(trava);
        *v = campo;
        return S_OK;
    }
    // A property set, in the same order; `mostra`: the shapes filled with the brush now show
    // another colour.
    template <class T>
    HRESULT escrever(Operacao op, const char* nome, T& campo, T v, bool mostra) {
        HRESULT hr = passar(op);
        if (FAILED(hr)) return hr;
        if (!naDona()) return violar(nome);
        {
            // The lock must end before avisarCor, which reads the colour through corDe and so
            // takes it again.
            std::lock_guard<std::mutex> g(trava);
            campo = v;
        }
        if (mostra) avisarCor();
        return S_OK;
    }
    void avisarCor() noexcept;
    void* interfaceDe(REFIID riid) noexcept {
        // A brush denies the interfaces of the other kinds, so a caller can find out the kind by
        // QueryInterface. A gradient is left with IBrush and what the kinds share.
        if (riid == __uuidof(xaml::ISolidColorBrush) && tipo != TipoDePincel::Solido) return nullptr;
        if ((riid == __uuidof(xaml::IAcrylicBrush) || riid == __uuidof(xaml::IXamlCompositionBrushBase)) &&
            tipo != TipoDePincel::Acrilico)
            return nullptr;
        if (riid == iidPincel) return this;
        return Inspectavel::interfaceDe(riid);
    }
    // The last release may come on any thread. Off the owner's thread it is counted, and the brush
    // is freed all the same.
    void destruir() noexcept {
        if (!naDona()) contarLiberacaoForaDaDona();
        if (tipo == TipoDePincel::Acrilico) acrilicosVivos.fetch_sub(1);
        delete this;
    }
    ~Pincel() = default;
    std::shared_ptr<Nucleo> dona_;  // under trava
    // The same core as dona_, which keeps it alive, for naDona to read without the lock. vincular
    // writes it once.
    std::atomic<Nucleo*> dono_{nullptr};
};

namespace {

// Gives a counted copy, so the function lives through the call even if observar replaces it
// meanwhile.
std::shared_ptr<std::function<void(const Evento&)>> observador() {
    Mundo& m = mundo();
    std::lock_guard<std::mutex> g(m.trava);
    return m.observador;
}

// Must be called without mundo().trava: it takes that lock to get the observer, and the observer
// may itself call functions that need it. What the observer throws is dropped, since the callers
// go on with their work.
void notificar(const Evento& ev) noexcept {
    if (auto o = observador()) {
        try {
            (*o)(ev);
        } catch (...) {
        }
    }
}

// Keeps an opacity in 0 to 1: -0.5 gives 0, 1.5 gives 1, 0.3 stays. The negated test is what
// catches NaN, for which every comparison is false.
double limitar(double v) {
    if (!(v > 0)) return 0;  // NaN too
    return v > 1 ? 1 : v;
}

// Under mundo().trava.
Relato relatoDe(Mundo& m, Elem* e) {
    // One walk over `presentes` gives both numbers. With a root R and then its children A and B
    // present, the report on B has ChildIndex 1, as A comes before it under the same parent, and
    // the report on R has NumChildren 2.
    Relato r;
    r.thread = e->dona;
    r.handle = e->handle;
    r.tipo = e->desc.tipo;
    r.nome = e->desc.nome;
    r.semNome = e->desc.semNome;
    r.relacao.Parent = e->pai ? e->handlePai : 0;
    r.relacao.Child = e->handle;
    unsigned indice = 0, filhos = 0;
    bool antes = true;
    for (auto& p : m.presentes) {
        Elem* o = p.get();
        if (o == e) {
            // From here on siblings come after the element and no longer raise its index.
            antes = false;
        } else if (antes && e->pai && o->pai.get() == e->pai.get()) {
            ++indice;
        }
        if (o->pai && o->pai.get() == e->bloco.get()) ++filhos;
    }
    r.relacao.ChildIndex = e->pai ? indice : 0;
    r.numFilhos = filhos;
    return r;
}

// Under mundo().trava: hands the report to the element's thread (the thread locks are leaves).
void enviar(const Relato& r, Com<IVisualTreeServiceCallback> cb, VisualMutationType tipo) {
    // An element without a UI thread reports through the auxiliary core.
    std::shared_ptr<Nucleo> t = r.thread ? r.thread : nucleoAuxiliar();
    // Everything is captured by value, the watcher with a reference of its own, because the
    // element and the list of watchers may change before this runs.
    t->postar([r, cb, tipo] {
        VisualElement ve{};
        ve.Handle = r.handle;
        ve.Type = novoBstr(r.tipo);
        // An element marked semNome sends a null string; one whose name is merely empty goes
        // through novoBstr.
        ve.Name = r.semNome ? nullptr : novoBstr(r.nome);
        ve.NumChildren = r.numFilhos;
        cb->OnVisualTreeChange(r.relacao, ve, tipo);
        // The strings are freed as soon as the callback returns, so a watcher that wants them
        // later must copy them.
        liberarBstr(ve.Type);
        liberarBstr(ve.Name);
    });
}

// Under mundo().trava. The report is made once and each watcher gets the same numbers. For a
// removal, call it while the element is still in `presentes`, or its index would count all its
// siblings.
void enviarATodos(Mundo& m, Elem* e, VisualMutationType tipo) {
    Relato r = relatoDe(m, e);
    for (auto& cb : m.vigias) enviar(r, cb, tipo);
}

}  // namespace

HRESULT Elem::put_RequestedTheme(ElementTheme v) {
    HRESULT hr = passar(Operacao::PutRequestedTheme);
    if (FAILED(hr)) return hr;
    if (!naThread(donaId, temDona)) return violar("put_RequestedTheme off the element's thread");
    mudarTema(Nivel::Local, v);
    return S_OK;
}

bool Elem::definirFill(xaml::IBrush* b) noexcept {
    Com<Pincel> proprio = pincelDe(b);
    // A loose brush gets the element's owner here, before the level changes, so a refusal leaves
    // the element as it was.
    if (proprio && !proprio->vincular(dona)) {
        violar("a brush of another UI thread set as a Fill");
        return false;
    }
    mudarPreenchimento(Nivel::Local, true, b);
    return true;
}

namespace {

// Under mundo().trava: the brush in force by the levels.
Com<xaml::IBrush> fillEmVigor(const Elem& e) {
    // A local value wins even when it is null: with a local null brush and both resources set, the
    // result is null. Without a local value the resource of the system's theme counts, and any
    // theme but Light takes the dark one.
    if (e.temFillLocal) return e.fillLocal;
    if (e.temRecursoDeFill) return temaDoSistemaAgora() == ElementTheme::Light ? e.fillClaro : e.fillEscuro;
    return {};
}

// The same order as for the brush, but at the bottom stands the theme that the element was created
// with.
ElementTheme temaEmVigor(const Elem& e) {
    if (e.temaLocal) return *e.temaLocal;
    if (e.temRecursoDeTema) return temaDoSistemaAgora() == ElementTheme::Light ? e.temaClaro : e.temaEscuro;
    return e.desc.tema;
}

}  // namespace

void Elem::mudarPreenchimento(Nivel nivel, bool local, xaml::IBrush* b, xaml::IBrush* escuro) noexcept {
    // Takes the brush that was in force, so that its release, which may be the last, comes after
    // the lock.
    Com<xaml::IBrush> antigo;
    Pincel* proprio = nullptr;
    bool mudou = false;
    {
        std::lock_guard<std::mutex> g(mundo().trava);
        if (nivel == Nivel::Local) {
            temFillLocal = local;
            fillLocal = local ? Com<xaml::IBrush>(b) : Com<xaml::IBrush>();
        } else if (nivel == Nivel::Recurso) {
            temRecursoDeFill = true;
            fillClaro = Com<xaml::IBrush>(b);
            fillEscuro = Com<xaml::IBrush>(escuro);
        }
        Com<xaml::IBrush> agora = fillEmVigor(*this);
        // Compares pointers. Setting the same brush again tells the observer but calls no
        // callbacks; a new colour in the same brush is no change here and goes through avisarCor.
        mudou = agora.get() != fill.get();
        antigo = std::move(fill);
        fill = std::move(agora);
        // The temporary reference ends on this line; the plain pointer stays good because `fill`
        // holds the brush.
        fillProprio = pincelDe(fill.get()).get();
        proprio = fillProprio;
    }
    // The observer hears every local set; callbacks hear a change of the brush in force.
    if (mudou || nivel == Nivel::Local)
        notificar(Evento{Evento::PreenchimentoDefinido, identidade(), corDe(proprio), ElementTheme::Default,
                         tipoDe(proprio)});
    if (mudou) avisar(Propriedade::Preenchimento);
}

void Elem::mudarTema(Nivel nivel, std::optional<ElementTheme> local, ElementTheme claro, ElementTheme escuro,
                     bool contar) noexcept {
    ElementTheme agora;
    bool mudou;
    {
        std::lock_guard<std::mutex> g(mundo().trava);
        if (nivel == Nivel::Local) {
            temaLocal = local;
        } else if (nivel == Nivel::Recurso) {
            temRecursoDeTema = true;
            temaClaro = claro;
            temaEscuro = escuro;
        }
        // Worked out after the level was changed. With resources Light and Dark and the system
        // dark, clearing a local Light gives Dark and is reported; clearing a local Dark gives
        // Dark again and is not, though it still counts in mudancasDeTema.
        agora = temaEmVigor(*this);
        // An enumeration: every set reports, changed or not.
        mudou = agora != tema || (nivel == Nivel::Local && local);
        tema = agora;
        if (contar && nivel == Nivel::Local) ++mudancasDeTema;
    }
    // Only a clear, a change of resources or a change of the system's theme can end here: a local
    // set with a value has made `mudou` true.
    if (!mudou) return;
    notificar(Evento{Evento::TemaDefinido, identidade(), Color{0, 0, 0, 0}, agora});
    avisar(Propriedade::Tema);
}

namespace {

// Notifications nest when a callback sets the property again. Past this depth the stand-in
// refuses to go on, as a violation, where the framework would run out of stack.
constexpr int limiteDeAvisosAninhados = 16;
// One depth per thread, shared by all elements and both properties, so two elements that set each
// other are stopped as well.
thread_local int avisosAninhados = 0;
// The greatest depth reached on any thread since the last reiniciar, for avisosAninhadosNoMaximo.
std::atomic<int> maisAninhados{0};

// Lives as long as one call of avisar, so the depth goes down again on every way out of it.
class Aninhado {
public:
    Aninhado() noexcept {
        int n = ++avisosAninhados;
        int antes = maisAninhados.load();
        // Raises the maximum without a lock. When another thread gets in between,
        // compare_exchange_weak loads the newer value into `antes` and the test is made again:
        // with n = 3 and a maximum that has just become 5, the loop ends and 5 stays.
        while (n > antes && !maisAninhados.compare_exchange_weak(antes, n)) {
        }
    }
    ~Aninhado() { --avisosAninhados; }
};

}  // namespace

void Elem::avisar(Propriedade p) noexcept {
    // Tested before this call is counted: sixteen calls may be open on a thread and the
    // seventeenth is refused, so the recorded maximum does not pass 16.
    if (avisosAninhados >= limiteDeAvisosAninhados) {
        violar("property-change notifications nested past 16 levels", E_FAIL);
        return;
    }
    Aninhado aninhado;
    // The callbacks are copied with references under the lock and called outside it, since they
    // may set properties or register others. One unregistered during the round is therefore still
    // called in this round, and one added waits for the next change.
    std::vector<Com<xaml::IDependencyPropertyChangedCallback>> chamar;
    std::function<void()> doAnfitriao;
    try {
        std::lock_guard<std::mutex> g(mundo().trava);
        doAnfitriao = reacaoDoAnfitriao[p == Propriedade::Tema ? 1 : 0];
        for (auto& o : ouvintes)
            if (o.propriedade == p) chamar.push_back(o.callback);
    } catch (...) {
        return;
    }
    if (doAnfitriao) {
        try {
            doAnfitriao();
        } catch (...) {
        }
    }
    // A callback that fails is counted as a violation, and the rest are still called.
    for (auto& cb : chamar)
        if (FAILED(cb->Invoke(this, identificador(p)))) violar("a property-change callback failed", E_FAIL);
}

// Gives the value in force, whichever level it comes from; ReadLocalValue gives the local level
// alone.
HRESULT Elem::GetValue(xaml::IDependencyProperty* dp, IInspectable** out) {
    HRESULT hr = passar(Operacao::GetValue);
    if (FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!naDona()) return violar("GetValue off the element's thread");
    switch (propriedadeDe(dp)) {
        case Propriedade::Preenchimento: {
            std::lock_guard<std::mutex> g(mundo().trava);
            // With no brush in force `out` stays null and the answer is still S_OK.
            if (fill) fill->QueryInterface(__uuidof(IInspectable), reinterpret_cast<void**>(out));
            return S_OK;
        }
        case Propriedade::Tema: {
            ElementTheme t;
            {
                // The lock covers only the copy, so the box is made outside it.
                std::lock_guard<std::mutex> g(mundo().trava);
                t = tema;
            }
            return caixaDeTema(t, out);
        }
        default: return E_INVALIDARG;
    }
}

HRESULT Elem::SetValue(xaml::IDependencyProperty* dp, IInspectable* valor) {
    HRESULT hr = passar(Operacao::SetValue);
    if (FAILED(hr)) return hr;
    if (!naDona()) return violar("SetValue off the element's thread");
    switch (propriedadeDe(dp)) {
        case Propriedade::Preenchimento: {
            Com<xaml::IBrush> b;
            // A null value is taken as a null brush and set locally; an object that is not a brush
            // is refused before anything changes.
            if (valor && FAILED(valor->QueryInterface(__uuidof(xaml::IBrush), b.putVoid()))) return E_INVALIDARG;
            return definirFill(b.get()) ? S_OK : RPC_E_WRONG_THREAD;
        }
        case Propriedade::Tema: {
            ElementTheme t;
            if (!abrirCaixaDeTema(valor, t)) return E_INVALIDARG;
            mudarTema(Nivel::Local, t);
            return S_OK;
        }
        default: return E_INVALIDARG;
    }
}

// Takes away the local level, so the resource counts again, or without one no brush, or the theme
// of creation. Clearing what was not set is not an error.
HRESULT Elem::ClearValue(xaml::IDependencyProperty* dp) {
    HRESULT hr = passar(Operacao::ClearValue);
    if (FAILED(hr)) return hr;
    if (!naDona()) return violar("ClearValue off the element's thread");
    switch (propriedadeDe(dp)) {
        case Propriedade::Preenchimento: mudarPreenchimento(Nivel::Local, false, nullptr); return S_OK;
        case Propriedade::Tema: mudarTema(Nivel::Local, std::nullopt); return S_OK;
        default: return E_INVALIDARG;
    }
}

// Has three outcomes: the local value; null with S_OK for a local null brush; and the naoDefinido
// object when there is no local value, even if a resource gives one in force.
HRESULT Elem::ReadLocalValue(xaml::IDependencyProperty* dp, IInspectable** out) {
    HRESULT hr = passar(Operacao::ReadLocalValue);
    if (FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!naDona()) return violar("ReadLocalValue off the element's thread");
    Propriedade p = propriedadeDe(dp);
    if (p == Propriedade::Nenhuma) return E_INVALIDARG;
    std::optional<ElementTheme> t;
    {
        std::lock_guard<std::mutex> g(mundo().trava);
        if (p == Propriedade::Preenchimento) {
            if (temFillLocal) {
                if (fillLocal) fillLocal->QueryInterface(__uuidof(IInspectable), reinterpret_cast<void**>(out));
                // Must return here even when the brush is null, or it would be reported below as
                // not set.
                return S_OK;
            }
        } else {
            t = temaLocal;
        }
    }
    if (t) return caixaDeTema(*t, out);
    // The object is shared, so the caller gets a reference of its own to release.
    naoDefinido()->AddRef();
    *out = naoDefinido();
    return S_OK;
}

HRESULT Elem::RegisterPropertyChangedCallback(xaml::IDependencyProperty* dp, xaml::IDependencyPropertyChangedCallback* cb,
                                              INT64* token) {
    HRESULT hr = passar(Operacao::RegisterPropertyChangedCallback);
    if (FAILED(hr)) return hr;
    if (!token) return E_POINTER;
    *token = 0;
    if (!naDona()) return violar("RegisterPropertyChangedCallback off the element's thread");
    Propriedade p = propriedadeDe(dp);
    if (p == Propriedade::Nenhuma || !cb) return E_INVALIDARG;
    try {
        // Each registration has its own token, so the same callback registered twice is called
        // twice and is removed one token at a time.
        INT64 t = proximoOuvinte.fetch_add(1);
        std::lock_guard<std::mutex> g(mundo().trava);
        // If the list cannot grow, the catch answers E_OUTOFMEMORY, and `token` has kept the zero
        // set above.
        ouvintes.push_back(Ouvinte{t, p, Com<xaml::IDependencyPropertyChangedCallback>(cb)});
        *token = t;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT Elem::UnregisterPropertyChangedCallback(xaml::IDependencyProperty* dp, INT64 token) {
    HRESULT hr = passar(Operacao::UnregisterPropertyChangedCallback);
    if (FAILED(hr)) return hr;
    if (!naDona()) return violar("UnregisterPropertyChangedCallback off the element's thread");
    Propriedade p = propriedadeDe(dp);
    if (p == Propriedade::Nenhuma) return E_INVALIDARG;
    // Declared before the guard, so it is destroyed after it. Releasing a callback may run its
    // owner's code, which must not find mundo().trava held.
    Com<xaml::IDependencyPropertyChangedCallback> largado;  // released after the lock
    std::lock_guard<std::mutex> g(mundo().trava);
    for (auto it = ouvintes.begin(); it != ouvintes.end(); ++it) {
        // The token must belong to the same property. With another property, or an unknown token,
        // nothing is removed and the answer is S_OK.
        if (it->token == token && it->propriedade == p) {
            largado = std::move(it->callback);
            ouvintes.erase(it);
            break;
        }
    }
    return S_OK;
}

HRESULT Pincel::put_Color(Color v) {
    HRESULT hr = passar(Operacao::PutColor);
    if (FAILED(hr)) return hr;
    if (!naDona()) return violar("put_Color off the brush's thread");
    {
        std::lock_guard<std::mutex> g(trava);
        cor = v;
    }
    avisarCor();
    return S_OK;
}

// Tells the observer of a new shown colour for each live element whose brush in force is this one,
// in a tree or not. The property-change callbacks are not called, since Fill still holds the same
// brush.
void Pincel::avisarCor() noexcept {
    // Without an observer nobody would hear the events, so the walk over all elements is saved.
    if (!observador()) return;
    std::vector<Com<Elem>> formas;
    try {
        Mundo& m = mundo();
        std::lock_guard<std::mutex> g(m.trava);
        // `vivos` gives plain pointers, so a reference is taken under the lock and an element
        // already on its way out is skipped. The events go out after the lock.
        for (Elem* e : m.vivos)
            if (e->fillProprio == this && e->tentarAddRef()) formas.push_back(Com<Elem>::attach(e));
    } catch (...) {
    }
    Color mostrada = corDe(this);
    for (auto& e : formas)
        notificar(Evento{Evento::CorDefinida, e->identidade(), mostrada, ElementTheme::Default, tipoDe(this)});
}

Com<Elem> elemDe(IUnknown* objeto) noexcept {
    Com<Elem> e;
    if (objeto) objeto->QueryInterface(iidElem, e.putVoid());
    return e;
}

Com<Pincel> pincelDe(IUnknown* objeto) noexcept {
    Com<Pincel> p;
    if (objeto) objeto->QueryInterface(iidPincel, p.putVoid());
    return p;
}

Color corDe(Pincel* p) noexcept {
    if (!p) return Color{0, 0, 0, 0};
    // adicionar calls this with mundo().trava held, so this lock is always the inner one.
    std::lock_guard<std::mutex> g(p->trava);
    switch (p->tipo) {
        case TipoDePincel::Solido: {
            Color c = p->cor;
            // The opacity goes into the alpha: alpha 200 with opacity 0.5 gives 100. The brush's
            // own colour is not changed, as `c` is a copy.
            c.A = static_cast<BYTE>(std::lround(c.A * limitar(p->opacidade)));
            return c;
        }
        case TipoDePincel::Acrilico: {
            Color c = p->tinta;
            // The tint's own alpha is not used; the tint opacity alone gives it: 0.8 becomes 204.
            c.A = static_cast<BYTE>(std::lround(limitar(p->opacidadeDaTinta) * 255.0));
            return c;
        }
        default: return Color{0, 0, 0, 0};
    }
}

TipoDoPincel tipoDe(Pincel* p) noexcept {
    if (!p) return TipoDoPincel::Nenhum;
    switch (p->tipo) {
        case TipoDePincel::Solido: return TipoDoPincel::Solido;
        case TipoDePincel::Acrilico: return TipoDoPincel::Acrilico;
        default: return TipoDoPincel::Outro;
    }
}

Com<xaml::IAcrylicBrush> novoAcrilico() {
    return Com<xaml::IAcrylicBrush>::attach(static_cast<xaml::IAcrylicBrush*>(new Pincel(TipoDePincel::Acrilico)));
}

// The fields are written without the lock because nobody else has the pointer yet. An allocation
// failure throws; pincelSolido turns it into an empty pointer.
Com<xaml::IBrush> novoPincelSolido(Color cor, double opacidade) {
    auto* p = new Pincel(TipoDePincel::Solido);
    p->cor = cor;
    p->opacidade = opacidade;
    return Com<xaml::IBrush>::attach(static_cast<xaml::IBrush*>(p));
}

HRESULT objetoDoHandle(InstanceHandle h, IInspectable** out) noexcept {
    HRESULT hr = passar(Operacao::GetIInspectableFromHandle);
    if (!out) return E_POINTER;
    *out = nullptr;
    if (FAILED(hr)) return hr;
    Mundo& m = mundo();
    std::lock_guard<std::mutex> g(m.trava);
    auto it = m.handles.find(h);
    // An unknown handle, a removed element and one that is being destroyed look the same to the
    // caller. When all tests pass, the reference taken by tentarAddRef is the caller's.
    if (it == m.handles.end() || it->second->removido || !it->second->tentarAddRef()) return E_INVALIDARG;
    *out = it->second->identidade();
    return S_OK;
}

HRESULT paiDe(xaml::IDependencyObject* referencia, xaml::IDependencyObject** out) noexcept {
    HRESULT hr = passar(Operacao::GetParent);
    if (FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    *out = nullptr;
    Com<Elem> e = elemDe(referencia);
    if (!e) return E_INVALIDARG;
    if (!e->naDona()) return violar("GetParent off the element's thread");
    Com<BlocoFraco> pai;
    {
        std::lock_guard<std::mutex> g(mundo().trava);
        // Only the block is copied under the lock. The parent is resolved after it, because
        // dropping the resolved reference might be the last release, and ~Elem takes this lock.
        pai = e->pai;
    }
    if (!pai) return S_OK;
    // A root and an element whose parent is gone both answer S_OK with null.
    if (Com<Elem> p = pai->resolver()) {
        // `p` gives up its reference at the end of the block, so the caller needs another.
        p->AddRef();
        *out = static_cast<xaml::IDependencyObject*>(p.get());
    }
    return S_OK;
}

HRESULT aconselhar(IVisualTreeServiceCallback* cb) noexcept {
    HRESULT hr = passar(Operacao::AdviseVisualTreeChange);
    if (FAILED(hr)) return hr;
    if (!cb) return E_INVALIDARG;
    try {
        Com<IVisualTreeServiceCallback> vigia(cb);
        Mundo& m = mundo();
        std::lock_guard<std::mutex> g(m.trava);
        // Registration and replay happen under one hold of the lock, so an element added by
        // another thread is either in the replay or reported afterwards, not both and not neither.
        // The replay follows the order of `presentes`, so a parent added before its child is
        // reported before it.
        m.vigias.push_back(vigia);
        for (auto& e : m.presentes) enviar(relatoDe(m, e.get()), vigia, VisualMutationAdd);
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace interno

using interno::Elem;
using interno::mundo;
using interno::Mundo;

Com<IInspectable> criarElemento(const Elemento& e, ThreadDeUi* dona) {
    try {
        auto* novo = new Elem(e, interno::nucleoDe(dona));
        Mundo& m = mundo();
        std::lock_guard<std::mutex> g(m.trava);
        // The element now has a handle and can be found by it, but it is in no tree: it lives by
        // the caller's reference until adicionar puts it in `presentes`.
        novo->handle = m.proximoHandle++;
        m.handles[novo->handle] = novo;
        m.vivos.insert(novo);
        return Com<IInspectable>::attach(novo->identidade());
    } catch (...) {
        return {};
    }
}

void adicionar(IInspectable* filho, IInspectable* pai) {
    Com<Elem> f = interno::elemDe(filho);
    if (!f) return;
    Com<Elem> p = interno::elemDe(pai);
    Color cor{0, 0, 0, 0};
    ElementTheme tema = ElementTheme::Default;
    try {
        Mundo& m = mundo();
        std::lock_guard<std::mutex> g(m.trava);
        if (p) {
            f->pai = p->bloco;
            f->handlePai = p->handle;
        } else {
            f->pai = nullptr;
            f->handlePai = 0;
        }
        f->removido = false;
        // An element already present keeps its place and is not listed twice, but the watchers
        // still get another Add.
        if (std::find_if(m.presentes.begin(), m.presentes.end(), [&](const Com<Elem>& x) { return x.get() == f.get(); }) ==
            m.presentes.end())
            m.presentes.push_back(f);
        interno::enviarATodos(m, f.get(), VisualMutationAdd);
        // Something that is not a shape is reported with an all-zero colour, whatever brush it
        // has.
        cor = f->desc.forma ? interno::corDe(f->fillProprio) : cor;
        tema = f->tema;
    } catch (...) {
        return;
    }
    interno::notificar(Evento{Evento::Adicionado, f->identidade(), cor, tema});
}

// Takes out this one element. Its children stay in `presentes` with their link to it, so they must
// be removed by calls of their own.
void remover(IInspectable* elemento) {
    Com<Elem> e = interno::elemDe(elemento);
    if (!e) return;
    // Takes over the reference of `presentes`, to be released after the lock.
    Com<Elem> largado;
    try {
        Mundo& m = mundo();
        std::lock_guard<std::mutex> g(m.trava);
        e->removido = true;
        auto it = std::find_if(m.presentes.begin(), m.presentes.end(), [&](const Com<Elem>& x) { return x.get() == e.get(); });
        if (it == m.presentes.end()) return;
        // Before the erase, so that the index in the report is the one the element had in the
        // tree.
        interno::enviarATodos(m, e.get(), VisualMutationRemove);
        largado = std::move(*it);
        m.presentes.erase(it);
    } catch (...) {
    }
}

// Changes the link alone: nothing is reported, and the element neither enters nor leaves the tree.
void definirPai(IInspectable* filho, IInspectable* pai) {
    Com<Elem> f = interno::elemDe(filho);
    if (!f) return;
    Com<Elem> p = interno::elemDe(pai);
    std::lock_guard<std::mutex> g(mundo().trava);
    f->pai = p ? p->bloco : nullptr;
    f->handlePai = p ? p->handle : 0;
}

Com<xaml::IBrush> pincelSolido(Color cor, double opacidade) {
    try {
        return interno::novoPincelSolido(cor, opacidade);
    } catch (...) {
        return {};
    }
}

Com<xaml::IBrush> pincelAcrilico(Color tinta, double opacidadeDaTinta) {
    try {
        auto* p = new interno::Pincel(interno::TipoDePincel::Acrilico);
        p->tinta = tinta;
        p->opacidadeDaTinta = opacidadeDaTinta;
        return Com<xaml::IBrush>::attach(static_cast<xaml::IBrush*>(p));
    } catch (...) {
        return {};
    }
}

Com<xaml::IBrush> pincelGradiente() {
    try {
        return Com<xaml::IBrush>::attach(static_cast<xaml::IBrush*>(new interno::Pincel(interno::TipoDePincel::Gradiente)));
    } catch (...) {
        return {};
    }
}

Com<xaml::IBrush> preenchimentoDe(IInspectable* forma) {
    Com<Elem> e = interno::elemDe(forma);
    if (!e) return {};
    std::lock_guard<std::mutex> g(mundo().trava);
    return e->fill;
}

namespace {

// Runs f on the element's own thread and waits for it; at once when already there, or when
// the element has no UI thread.
void naThreadDoElemento(Elem& e, const std::function<void()>& f) {
    // On its own thread the work must run at once: posting it and then waiting would block the
    // very thread that has to do it.
    if (!e.dona || interno::nucleoAtual() == e.dona.get()) {
        f();
        return;
    }
    try {
        // Shared with the posted work, so the promise outlives this frame if the waiter wakes and
        // leaves before set_value has returned. `f` can go by reference because the wait keeps it
        // alive.
        auto feito = std::make_shared<std::promise<void>>();
        auto futuro = feito->get_future();
        // When the post is refused `f` is not run and the caller is not told. Do not call this
        // with mundo().trava held: `f` usually needs it on the other thread, and the wait would
        // not end.
        if (!e.dona->postar([&f, feito] {
                f();
                feito->set_value();
            }))
            return;
        futuro.wait();
    } catch (...) {
    }
}

}  // namespace

void definirPreenchimento(IInspectable* forma, xaml::IBrush* pincel) {
    if (Com<Elem> e = interno::elemDe(forma)) naThreadDoElemento(*e.get(), [&] { e->definirFill(pincel); });
}

void anfitriaoDefinePreenchimento(IInspectable* forma, xaml::IBrush* pincel) { definirPreenchimento(forma, pincel); }

int avisosAninhadosNoMaximo() { return interno::maisAninhados.load(); }

namespace interno {

void definirReacaoDoAnfitriao(IInspectable* elemento, Propriedade p, std::function<void()> f) {
    Com<Elem> e = elemDe(elemento);
    if (!e || p == Propriedade::Nenhuma) return;
    std::function<void()> antiga;  // dropped after the lock
    std::lock_guard<std::mutex> g(mundo().trava);
    // An empty `f` takes the reaction away. The old function may own objects, so it is destroyed
    // only after the guard.
    antiga = std::exchange(e->reacaoDoAnfitriao[p == Propriedade::Tema ? 1 : 0], std::move(f));
}

void limparLocal(IInspectable* elemento, Propriedade p) {
    Com<Elem> e = elemDe(elemento);
    if (!e) return;
    naThreadDoElemento(*e.get(), [&] {
        if (p == Propriedade::Preenchimento) e->mudarPreenchimento(Elem::Nivel::Local, false, nullptr);
        if (p == Propriedade::Tema) e->mudarTema(Elem::Nivel::Local, std::nullopt);
    });
}

// False for an object that is not an element, for one without a UI thread, and when the thread
// refuses the work. It does not wait, and it holds no reference to the element for `f`.
bool postarNaDona(IInspectable* elemento, std::function<void()> f) {
    Com<Elem> e = elemDe(elemento);
    return e && e->dona && e->dona->postar(std::move(f));
}

}  // namespace interno

void anfitriaoDefineTema(IInspectable* elemento, ElementTheme tema) {
    if (Com<Elem> e = interno::elemDe(elemento)) naThreadDoElemento(*e.get(), [&] { e->mudarTema(Elem::Nivel::Local, tema); });
}

void definirRecursosDePreenchimento(IInspectable* forma, xaml::IBrush* claro, xaml::IBrush* escuro) {
    Com<Elem> e = interno::elemDe(forma);
    if (!e) return;
    // Both brushes are checked, and loose ones given the element's owner, before the element is
    // touched, so a refusal leaves its resources as they were.
    for (xaml::IBrush* b : {claro, escuro}) {
        Com<interno::Pincel> p = interno::pincelDe(b);
        if (p && !p->vincular(e->dona)) {
            interno::violar("a brush of another UI thread made a theme resource");
            return;
        }
    }
    naThreadDoElemento(*e.get(), [&] { e->mudarPreenchimento(Elem::Nivel::Recurso, true, claro, escuro); });
}

void definirRecursosDeTema(IInspectable* elemento, ElementTheme claro, ElementTheme escuro) {
    if (Com<Elem> e = interno::elemDe(elemento))
        naThreadDoElemento(*e.get(), [&] { e->mudarTema(Elem::Nivel::Recurso, std::nullopt, claro, escuro); });
}

// The new theme must be set first, since the levels are worked out from it. Each element is then
// handled on its own thread, one after the other, and this returns when they are done.
void mudarTemaDoSistema(ElementTheme tema) {
    interno::definirTemaDoSistema(tema);
    std::vector<Com<Elem>> todos;
    try {
        Mundo& m = mundo();
        std::lock_guard<std::mutex> g(m.trava);
        // Only elements with a resource can change with the system's theme. They are gathered with
        // references, because the calls below wait for other threads and so must run without the
        // lock.
        for (Elem* e : m.vivos)
            if ((e->temRecursoDeFill || e->temRecursoDeTema) && e->tentarAddRef()) todos.push_back(Com<Elem>::attach(e));
    } catch (...) {
        return;
    }
    for (auto& e : todos)
        naThreadDoElemento(*e.get(), [&] {
            // Changes no level. With resources L and D, going from dark to light moves Fill from D
            // to L, with an event and the callbacks; under a local brush nothing changes and
            // nothing is reported.
            e->mudarPreenchimento(Elem::Nivel::Sistema, false, nullptr);
            e->mudarTema(Elem::Nivel::Sistema, std::nullopt);
        });
}

ElementTheme temaDoSistema() { return interno::temaDoSistemaAgora(); }

bool preenchimentoLocal(IInspectable* forma) {
    Com<Elem> e = interno::elemDe(forma);
    if (!e) return false;
    std::lock_guard<std::mutex> g(mundo().trava);
    return e->temFillLocal;
}

bool temaLocal(IInspectable* elemento) {
    Com<Elem> e = interno::elemDe(elemento);
    if (!e) return false;
    std::lock_guard<std::mutex> g(mundo().trava);
    return e->temaLocal.has_value();
}

// Counts the registrations for both properties together.
int ouvintes(IInspectable* elemento) {
    Com<Elem> e = interno::elemDe(elemento);
    if (!e) return 0;
    std::lock_guard<std::mutex> g(mundo().trava);
    return static_cast<int>(e->ouvintes.size());
}

ElementTheme temaDe(IInspectable* elemento) {
    Com<Elem> e = interno::elemDe(elemento);
    if (!e) return ElementTheme::Default;
    std::lock_guard<std::mutex> g(mundo().trava);
    return e->tema;
}

long mudancasDeTema(IInspectable* elemento) {
    Com<Elem> e = interno::elemDe(elemento);
    if (!e) return 0;
    std::lock_guard<std::mutex> g(mundo().trava);
    return e->mudancasDeTema;
}

Color corDoPincel(xaml::IBrush* pincel) {
    Com<interno::Pincel> p = interno::pincelDe(pincel);
    return interno::corDe(p.get());
}

TipoDoPincel tipoDoPincel(xaml::IBrush* pincel) {
    if (!pincel) return TipoDoPincel::Nenhum;
    Com<interno::Pincel> p = interno::pincelDe(pincel);
    return p ? interno::tipoDe(p.get()) : TipoDoPincel::Outro;
}

// `a` is left alone when the answer is false. The four values are read under one lock, so they
// belong together.
bool lerAcrilico(xaml::IBrush* pincel, Acrilico& a) {
    Com<interno::Pincel> p = interno::pincelDe(pincel);
    if (!p || p->tipo != interno::TipoDePincel::Acrilico) return false;
    std::lock_guard<std::mutex> g(p->trava);
    a = Acrilico{p->fonte, p->tinta, p->opacidadeDaTinta, p->reserva};
    return true;
}

long acrilicosVivos() { return interno::acrilicosVivos.load(); }

InstanceHandle handleDe(IInspectable* elemento, bool outro) {
    Com<Elem> e = interno::elemDe(elemento);
    if (!e) return 0;
    try {
        Mundo& m = mundo();
        std::lock_guard<std::mutex> g(m.trava);
        if (!outro) return e->handle;
        // The second handle is made on the first request and stays the same after that. Both lead
        // to the same element, and ~Elem takes both out of the table.
        if (!e->outroHandle) {
            e->outroHandle = m.proximoHandle++;
            m.handles[e->outroHandle] = e.get();
        }
        return e->outroHandle;
    } catch (...) {
        return 0;
    }
}

// Sends a report of any kind without touching the tree, so what the watchers hear can be made to
// differ from what is there.
void reportar(IInspectable* elemento, VisualMutationType tipo) {
    Com<Elem> e = interno::elemDe(elemento);
    if (!e) return;
    try {
        Mundo& m = mundo();
        std::lock_guard<std::mutex> g(m.trava);
        interno::enviarATodos(m, e.get(), tipo);
    } catch (...) {
    }
}

int observadores() {
    Mundo& m = mundo();
    std::lock_guard<std::mutex> g(m.trava);
    return static_cast<int>(m.vigias.size());
}

Com<IVisualTreeServiceCallback> observador(int i) {
    Mundo& m = mundo();
    std::lock_guard<std::mutex> g(m.trava);
    if (i < 0 || static_cast<std::size_t>(i) >= m.vigias.size()) return {};
    return m.vigias[static_cast<std::size_t>(i)];
}

// An empty `f` stops the observing. The new function is allocated before the lock, and `antigo`
// frees the old one after it, since its destruction may run the caller's code.
void observar(std::function<void(const Evento&)> f) {
    std::shared_ptr<std::function<void(const Evento&)>> novo;
    try {
        if (f) novo = std::make_shared<std::function<void(const Evento&)>>(std::move(f));
    } catch (...) {
        return;
    }
    std::shared_ptr<std::function<void(const Evento&)>> antigo;
    Mundo& m = mundo();
    std::lock_guard<std::mutex> g(m.trava);
    antigo = std::move(m.observador);
    m.observador = std::move(novo);
}

// Empties the trees and forgets the watchers and the observer, without reporting removals.
void reiniciar() {
    std::vector<Com<Elem>> presentes;
    std::vector<Com<IVisualTreeServiceCallback>> vigias;
    std::shared_ptr<std::function<void(const Evento&)>> obs;
    {
        Mundo& m = mundo();
        std::lock_guard<std::mutex> g(m.trava);
        // Swapped into the locals above and released after the block: the last reference to an
        // element runs ~Elem, which takes this same lock.
        presentes.swap(m.presentes);
        vigias.swap(m.vigias);
        obs.swap(m.observador);
        // Elements that others still hold live on, but their handles are refused from now on. They
        // leave `handles` when they are destroyed.
        for (Elem* e : m.vivos) e->removido = true;
    }
    limparFalhas();
    zerarContadores();
    interno::zerarPincelCriados();
    interno::esquecerInsistentes();
    interno::maisAninhados.store(0);
    // Dark is the theme the system starts from here. Unlike mudarTemaDoSistema, this does not make
    // the elements still alive work out their values again.
    interno::definirTemaDoSistema(ElementTheme::Dark);
}

}  // namespace standin
