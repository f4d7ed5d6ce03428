// A stand-in for the taskbar host's XAML framework, its visual tree diagnostics and
// its dispatcher queues. It plays the platform: it implements the ABI slices of
// platform/ and knows nothing of the component. Tests and programs drive it through
// this API; the component reaches it only through the ABI (the statics come from
// activation, elements from the diagnostics site).
//
// Windows build: a DLL of its own (ulo-standin.dll) exporting DllGetActivationFactory,
// registered in the Wine prefix as the activatable classes. Native build: linked in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/com_ptr.h"
#include "platform/diagnostics.h"
#include "platform/xaml.h"

#ifdef _WIN32
#ifdef ULO_STANDIN_BUILD
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __declspec(dllimport)
#endif
#else
#define STANDIN_API
#endif

#ifndef _WIN32
// What the framework answers when an element is used off its UI thread (winerror.h on Windows).
constexpr HRESULT RPC_E_WRONG_THREAD = static_cast<HRESULT>(0x8001010Eu);
#endif

namespace standin {

using xaml::Color;
using xaml::ElementTheme;

// ---- Failure injection and counters -------------------------------------------------

enum class Operacao : int {
    GetIInspectableFromHandle,
    AdviseVisualTreeChange,
    GetRuntimeClassName,
    GetParent,
    GetWeakReference,
    Resolve,
    GetRequestedTheme,
    PutRequestedTheme,
    GetFill,
    PutFill,
    CreateInstanceWithColor,
    GetColor,
    PutColor,
    GetOpacity,
    GetTintColor,
    GetTintOpacity,
    GetForCurrentThread,
    TryEnqueue,
    AddRendering,
    RemoveRendering,
    GetFillProperty,
    GetRequestedThemeProperty,
    GetUnsetValue,
    GetValue,
    SetValue,
    ClearValue,
    ReadLocalValue,
    RegisterPropertyChangedCallback,
    UnregisterPropertyChangedCallback,
    CreateAcrylicBrush,  // IAcrylicBrushFactory.CreateInstance
    PutBackgroundSource,
    PutTintColor,
    PutTintOpacity,
    PutFallbackColor,
    Quantas  // number of operations; not an operation
};

// The k-th call of `op` from now on (k = 1: the next one) fails with `codigo`;
// with `sempre`, that call and every later one fail.
STANDIN_API void falhar(Operacao op, HRESULT codigo, int k = 1, bool sempre = false);
STANDIN_API void limparFalhas();
// Calls made of `op` since the last zerarContadores (failed calls included).
STANDIN_API long chamadas(Operacao op);
STANDIN_API void zerarContadores();

// ---- Strictness ------------------------------------------------------------------------

// Calls refused as the framework refuses them (an element or brush used off the UI thread
// that owns it, a brush made off every UI thread, frames subscribed off one) and handlers
// that answered a failure to a queue or to the frame source, since the last zerarViolacoes.
// reiniciar leaves them alone.
STANDIN_API long violacoes();
// What the first of them was ("" while there is none).
STANDIN_API std::string primeiraViolacao();
STANDIN_API void zerarViolacoes();
// Elements and brushes whose last reference went on a thread other than their owner's.
STANDIN_API long liberacoesForaDaDona();
STANDIN_API void zerarLiberacoesForaDaDona();

// ---- The controllable clock ---------------------------------------------------------

// Nanoseconds of the stand-in's test clock. Tests hand it to the component through its
// clock seam so that both agree.
STANDIN_API std::int64_t relogioNs() noexcept;
STANDIN_API void avancarRelogio(std::int64_t ns) noexcept;
STANDIN_API void definirRelogioNs(std::int64_t ns) noexcept;

// ---- UI threads -----------------------------------------------------------------------

enum class Quadros { Manual, TempoReal };

// A real thread with its own dispatcher queue (or none) and its own per-frame event.
class STANDIN_API ThreadDeUi {
public:
    // comFila = false: DispatcherQueue.GetForCurrentThread gives nothing on this thread.
    // TempoReal: frames at 60 Hz on their own; Manual: only quadro() runs one.
    static std::unique_ptr<ThreadDeUi> criar(bool comFila = true, Quadros quadros = Quadros::Manual);
    virtual ~ThreadDeUi();

    // Runs f on the thread and waits for it (through the thread's own work loop, which
    // also serves the dispatcher queue in posting order). Exceptions stay on the thread.
    virtual void executar(const std::function<void()>& f) = 0;
    // Manual frames: runs one frame on the thread (every Rendering handler subscribed
    // there, once) and waits for it.
    virtual void quadro() = 0;
    // Waits until everything posted to the queue so far has run.
    virtual void esperarFila() = 0;
    // From now on TryEnqueue answers false.
    virtual void desligarFila() = 0;
    // The thread's queue (empty when it has none), for comparisons in tests.
    virtual Com<xaml::IDispatcherQueue> fila() = 0;
    // Live Rendering subscriptions of this thread.
    virtual int assinaturas() = 0;
    // Frames run on this thread so far.
    virtual long quadrosExecutados() = 0;
    // Handlers run from the queue so far.
    virtual long manipuladoresExecutados() = 0;
    // Handlers accepted by the queue and not run yet; the most there have been at once.
    virtual long manipuladoresEsperando() = 0;
    virtual long maximoEsperando() = 0;
    virtual std::uint32_t id() = 0;
};

// ---- Elements and brushes ---------------------------------------------------------------

struct Elemento {
    std::wstring tipo;    // the type name the diagnostics report (VisualElement.Type)
    std::wstring nome;    // x:Name; empty: none reported
    std::wstring classe;  // runtime class name; empty: the same as tipo
    ElementTheme tema = ElementTheme::Default;
    bool forma = false;   // answers IShape (a rectangle)
    bool semNome = false; // report Name as absent (null) rather than empty
};

// A new element owned by `dona` (nullptr: no UI thread; its reports then come on a helper
// thread of the stand-in). Not yet in any tree.
STANDIN_API Com<IInspectable> criarElemento(const Elemento& e, ThreadDeUi* dona);
// Puts `filho` under `pai` (nullptr: a tree root) and reports an Add to every advised
// watcher, on the element's thread.
STANDIN_API void adicionar(IInspectable* filho, IInspectable* pai);
// Takes the element out of its tree (reports a Remove); the world drops its reference,
// so once the test drops its own the element is gone and weak references resolve to nothing.
STANDIN_API void remover(IInspectable* elemento);
// Gives the element a parent without reporting anything (for ancestor chains). As in the
// framework, a child does not keep its parent alive: the test (or the tree) holds it.
STANDIN_API void definirPai(IInspectable* filho, IInspectable* pai);

// A brush belongs to the UI thread it is made on. One the test makes on no UI thread belongs
// to the UI thread of the first element it fills; filling an element of another UI thread
// with it afterwards is refused.
STANDIN_API Com<xaml::IBrush> pincelSolido(Color cor, double opacidade = 1.0);
STANDIN_API Com<xaml::IBrush> pincelAcrilico(Color tinta, double opacidadeDaTinta);
STANDIN_API Com<xaml::IBrush> pincelGradiente();

// Inspection without the thread checks of the ABI (the ABI's property accessors of an
// element or brush answer RPC_E_WRONG_THREAD off its UI thread, as the real framework does).
// definirPreenchimento still refuses, and counts, a brush of another UI thread.
STANDIN_API Com<xaml::IBrush> preenchimentoDe(IInspectable* forma);
STANDIN_API void definirPreenchimento(IInspectable* forma, xaml::IBrush* pincel);
STANDIN_API ElementTheme temaDe(IInspectable* elemento);
STANDIN_API long mudancasDeTema(IInspectable* elemento);  // RequestedTheme sets that took effect
// The colour a brush shows: solid = colour with alpha × opacity; acrylic = tint with alpha
// tint opacity × 255; gradient or none: A = 0.
STANDIN_API Color corDoPincel(xaml::IBrush* pincel);
STANDIN_API long pincelCriados();  // SolidColorBrushes made through the factory
STANDIN_API long acrilicosCriados();  // AcrylicBrushes made through their factory
STANDIN_API long acrilicosVivos();    // AcrylicBrushes alive now, however made

enum class TipoDoPincel { Nenhum, Solido, Acrilico, Outro };
STANDIN_API TipoDoPincel tipoDoPincel(xaml::IBrush* pincel);

// An AcrylicBrush's properties, read without the thread checks. BackgroundSource is Backdrop
// until it is set (the platform documents no default); TintOpacity starts at 1.
struct Acrilico {
    xaml::AcrylicBackgroundSource fonte;
    Color tinta;
    double opacidadeDaTinta;
    Color reserva;
};
// false (and `a` untouched) for a brush of another kind.
STANDIN_API bool lerAcrilico(xaml::IBrush* pincel, Acrilico& a);

// ---- Where a value comes from, and the host changing its own elements --------------------
//
// Shape.Fill and FrameworkElement.RequestedTheme have two levels: a local value over a
// theme-resource value of the current system theme (then the default: no brush; the element's
// `tema`). Every change of the value in force reports a property change, synchronously, on the
// element's thread, to the callbacks registered there (the RequestedTheme ones on every set).
// The calls below run on the element's own thread (waiting for it) when made from another.

// Theme-resource values: the one for Light or Dark in force while no local value hides it.
STANDIN_API void definirRecursosDePreenchimento(IInspectable* forma, xaml::IBrush* claro, xaml::IBrush* escuro);
STANDIN_API void definirRecursosDeTema(IInspectable* elemento, ElementTheme claro, ElementTheme escuro);
// The host sets a local value, as the taskbar does when it replaces a brush or resets a theme.
STANDIN_API void anfitriaoDefinePreenchimento(IInspectable* forma, xaml::IBrush* pincel);
STANDIN_API void anfitriaoDefineTema(IInspectable* elemento, ElementTheme tema);
// The system switches between its Light and Dark theme (Dark at the start and after reiniciar).
STANDIN_API void mudarTemaDoSistema(ElementTheme tema);
STANDIN_API ElementTheme temaDoSistema();
// Whether a local value is set.
STANDIN_API bool preenchimentoLocal(IInspectable* forma);
STANDIN_API bool temaLocal(IInspectable* elemento);
// Property-change callbacks registered on the element now.
STANDIN_API int ouvintes(IInspectable* elemento);

// The deepest nesting of property-change notifications on one thread since reiniciar. Past 16
// the stand-in stops notifying and counts a violation, where the framework would run out of
// stack, so that a component caught in a contest fails its test instead of ending the process.
STANDIN_API int avisosAninhadosNoMaximo();

// ---- A host that insists on its own value ----------------------------------------------------
//
// From now on the host keeps its value on the element: its own reaction to a change of the
// property (run before every registered callback) puts its value back whenever another is in
// force. DentroDoAviso: at once, inside the notification; PelaFila: posted to the element's
// thread; PorLimpeza: by clearing the local value, so that its theme resource (or the default)
// is in force (the value given is not used). It gives up after `maximo` sets, so that a test of
// a component that never yields still ends.
enum class Insistencia { DentroDoAviso, PelaFila, PorLimpeza };
STANDIN_API void insistirNoPreenchimento(IInspectable* forma, Insistencia modo, xaml::IBrush* pincel, long maximo = 1000);
STANDIN_API void insistirNoTema(IInspectable* elemento, Insistencia modo, ElementTheme tema, long maximo = 1000);
// The host lets the element be again (its reactions end; the sets counted stay).
STANDIN_API void deixarDeInsistir(IInspectable* elemento);
// Sets the insisting host has made on the element so far.
STANDIN_API long insistencias(IInspectable* elemento);
// The host clears the local value (ClearValue), as a visual state that gives the style back.
STANDIN_API void anfitriaoLimpaPreenchimento(IInspectable* forma);
STANDIN_API void anfitriaoLimpaTema(IInspectable* elemento);

// ---- The diagnostics site -------------------------------------------------------------------

// The site the host hands to SetSite: answers IXamlDiagnostics and IVisualTreeService3
// (either can be left out, to test a site that lacks it).
STANDIN_API Com<IUnknown> criarSitio(bool comDiagnostico = true, bool comServico = true);
// The handle under which the site reports the element; `outro` gives a second handle
// for the same element.
STANDIN_API InstanceHandle handleDe(IInspectable* elemento, bool outro = false);
// Reports an Add (or Remove) of `elemento` to every advised watcher, on its thread, again.
STANDIN_API void reportar(IInspectable* elemento, VisualMutationType tipo = VisualMutationAdd);
// Watchers advised so far.
STANDIN_API int observadores();
// The i-th advised watcher (empty past the last), for a benchmark that plays the host's
// reports itself.
STANDIN_API Com<IVisualTreeServiceCallback> observador(int i);

// ---- Observation (for the simulated taskbar's trace) ---------------------------------------

struct Evento {
    enum Tipo { Adicionado, PreenchimentoDefinido, CorDefinida, TemaDefinido } tipo;
    IInspectable* elemento;  // the element concerned (for CorDefinida: every shape whose fill is the brush)
    Color cor;               // the colour the element now shows (shapes)
    ElementTheme tema;       // TemaDefinido
    TipoDoPincel pincel = TipoDoPincel::Nenhum;  // shapes: the kind of brush the element now shows
};
// Called synchronously on the thread where the change happened; nullptr removes it.
STANDIN_API void observar(std::function<void(const Evento&)> f);

#ifdef _WIN32
// ---- The system side of the attach (Windows) -----------------------------------------------

// Serves the attach requests that the stand-in's Windows.UI.Xaml.dll (InitializeXamlDiagnosticsEx
// with this process's id) sends here, as the platform does: on `thread`, loads the named DLL,
// asks its DllGetClassObject for the class id, creates the object as IObjectWithSite and hands
// it a new diagnostics site with SetSite; the caller gets the HRESULT of the first step that
// failed. `aviso` (optional) hears of each attach, on the channel's thread. Once per process;
// false when the channel could not be made.
STANDIN_API bool servirAnexacao(ThreadDeUi* thread,
                                std::function<void(const std::wstring& dll, HRESULT resultado)> aviso = nullptr);
#endif

// Drops every element, watcher, failure, counter and observer (between tests).
STANDIN_API void reiniciar();

}  // namespace standin
