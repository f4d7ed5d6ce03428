// The records of the elements found in the taskbar's trees, their two registries
// and the one lock over them. Registration lives elsewhere (tracking/guardar.h).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "common/trava.h"
#include <optional>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "platform/xaml.h"

struct PecasDaThread;

// How often the host has put its own value back over ours lately (see painting/disputa.h).
// On the record's own thread only.
struct Disputa {
    std::int64_t inicio = 0;  // the window's start, monotonic ns
    int vezes = 0;            // the host's sets in that window
    bool definindo = false;   // one of our own sets is under way on this element
    bool cedida = false;      // the host won a root's theme: ours stays out until the next command
    bool contada = false;     // the log has said so for this record
};

// Resolutions of the element that failed in a row during pruning (under travaDasListas),
// and whether the log has said so.
struct FalhasDeResolucao {
    int seguidas = 0;
    bool contadas = false;
};

struct Raiz {
    Com<IWeakReference> elemento;   // resolved as FrameworkElement
    IUnknown* chave = nullptr;      // the element's identity at registration (not owned)
    Com<xaml::IDispatcherQueue> fila;  // may be empty
    xaml::ElementTheme temaOriginal = xaml::ElementTheme::Default;
    std::optional<xaml::ElementTheme> temaAplicado;
    // Whether the host's theme was a local value when the override took over (else it came
    // from a style or theme resource, and giving back clears ours). Root's thread only.
    bool temaLocal = true;
    // The RequestedTheme callback while an override is set (0: none). Root's thread only.
    INT64 ouvinteDoTema = 0;
    // Generation of the last theme send accepted for this root, so that an older send
    // arriving late cannot undo a newer one. Touched only on the root's own thread.
    std::uint64_t geracaoDoTema = 0;
    // A theme handler is on its way to this root's queue (at most one at a time).
    std::atomic<bool> temaPendente{false};
    Disputa disputa;
    // The command during which the host won the theme (disputa.cedida), and the one the
    // budget of the contest belongs to. Root's thread only.
    std::uint64_t comandoDaCedencia = 0;
    std::uint64_t comandoDaDisputa = 0;
    std::wstring tipo;  // for the log
    FalhasDeResolucao falhas;
};

// The component's own brush of a painted piece, of the kind of the look it shows. As a Brush it
// is what Fill holds (the identity the piece knows it by); beside it, the interface of its kind.
struct PincelProprio : Com<xaml::IBrush> {
    PincelProprio() = default;
    PincelProprio(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)

    Com<xaml::ISolidColorBrush> solido;            // a solid brush: its colour
    Com<xaml::IAcrylicBrush> acrilico;             // an acrylic one: its tint
    Com<xaml::IXamlCompositionBrushBase> reserva;  // and its fallback colour
};

struct Peca {
    Com<IWeakReference> elemento;      // resolved as Shape
    IUnknown* chave = nullptr;         // the element's identity at registration (not owned)
    PecasDaThread* daThread = nullptr;  // the list of its UI thread, set at registration
    Com<xaml::IDispatcherQueue> fila;  // never empty in a registered piece
    Com<xaml::IBrush> pincelOriginal;
    // Whether pincelOriginal was the rectangle's local value (else a style or theme resource
    // gave it, and giving back clears ours). Piece's thread only.
    bool preenchimentoLocal = true;
    // The Fill callback while painted (0: none). Piece's thread only.
    INT64 ouvinteDoPreenchimento = 0;
    PincelProprio pincelProprio;  // set only through definirPincelProprio
    xaml::Color corDe{};
    xaml::Color corPara{};
    bool restaurando = false;
    std::int64_t inicio = 0;
    bool animando = false;
    // Generation of the last colour accepted for this piece (see espalhar). Piece's thread only.
    std::uint64_t geracaoDaCor = 0;
    Disputa disputa;
    std::wstring nome;  // for the log
    FalhasDeResolucao falhas;

    // Set on the piece's thread when it leaves its thread's list, and its place there.
    bool saiu = false;
    std::size_t posicao = 0;

    // Whether the piece is painted, readable from any thread (pincelProprio is not).
    bool pintada() const noexcept { return pintada_.load(std::memory_order_acquire); }
    // Whether its element is known to be gone (a resolution succeeded empty; it never comes
    // back), so that walks of the registry do not ask the host again. Any thread.
    bool morta() const noexcept { return morta_.load(std::memory_order_relaxed); }
    void marcarMorta() noexcept { morta_.store(true, std::memory_order_relaxed); }
    void definirPincelProprio(PincelProprio pincel) noexcept {
        pincelProprio = std::move(pincel);
        pintada_.store(static_cast<bool>(pincelProprio), std::memory_order_release);
    }

private:
    std::atomic<bool> pintada_{false};
    std::atomic<bool> morta_{false};
};

// The pieces of one UI thread in registration order, and its Rendering subscription: what its
// frames work on. Touched only on that thread (registration appends; a piece found dead is
// taken out there, posted when it is found on another thread), so a frame walks it with no
// lock, no copy and no question to the host. One per UI thread that registered a piece, never
// destroyed.
struct PecasDaThread {
    // Empty slots are pieces taken out, left until they are half the list (walks pass over
    // them): taking a piece out costs the same however long the list.
    std::vector<std::shared_ptr<Peca>> pecas;
    std::vector<xaml::Color> cores;  // a frame's colours, one per piece (kept, so frames allocate nothing)
    INT64 token = 0;
    bool assinada = false;
    std::int64_t ultimoInicio = INT64_MIN;  // see inicioDeAnimacao
    // A colour handler is on its way to this thread's queue (at most one at a time; any thread).
    std::atomic<bool> corPendente{false};
    // The thread's queue, known from its first piece on (under travaDasThreads), and how many
    // pieces its list holds (any thread reads it): where spreading posts.
    Com<xaml::IDispatcherQueue> fila;
    std::atomic<std::size_t> quantas{0};
    // Frames are running on the thread: they take every change of the table themselves, so
    // nothing is posted to it (any thread reads it).
    std::atomic<bool> quadrosCorrendo{false};
    std::uint64_t geracaoVista = 0;  // of the table, when the thread's pieces last took its colour
    // A frame or a colour handler walks `pecas`: a piece taken out meanwhile is only marked
    // (`saiu`), and let go after the walk.
    int percorrendo = 0;
    std::size_t marcadas = 0;
    std::size_t vazias = 0;

    // Room for one more first (it may throw), so that registration appends without failing.
    // The room doubles: growing by one would copy the whole list at every registration.
    void reservarUmaMais() {
        if (pecas.size() == pecas.capacity()) pecas.reserve(std::max<std::size_t>(8, 2 * pecas.capacity()));
        if (cores.capacity() < pecas.capacity()) cores.reserve(pecas.capacity());
    }
    void acrescentar(std::shared_ptr<Peca> peca) noexcept {
        if (!fila) conhecerFila(peca->fila);
        peca->posicao = pecas.size();
        pecas.push_back(std::move(peca));
        quantas.fetch_add(1, std::memory_order_relaxed);
    }
    void tirar(Peca* peca) noexcept;
    // After the last walk: the pieces marked as gone are let go.
    void limparSaidas() noexcept;

private:
    void soltar(std::size_t i) noexcept;
    void conhecerFila(const Com<xaml::IDispatcherQueue>& daPeca) noexcept;
};

// The calling thread's list, made at its first call.
PecasDaThread& pecasDestaThread();

// Every thread's list, never destroyed, under their own lock (never the registry's, so that
// spreading a command does not wait for registrations, nor walk every record).
extern Trava travaDasThreads;
extern std::vector<PecasDaThread*>& todasAsThreads;
// For tests: every thread's list emptied and unsubscribed in the records (no UI thread may be
// in a frame).
void esquecerPecasDasThreads() noexcept;

// A registry, in registration order. A linked list: a record is appended and taken out by
// relinking a node made or freed outside the lock, so no registration allocates, frees or moves
// records under the lock, however long the registry.
template <class Registro>
using Registros = std::list<std::shared_ptr<Registro>>;

// Both lists are guarded by travaDasListas (and so is the theme override of painting).
// They live until the process ends and are never destroyed: records hold host objects,
// which must not be released while the host itself is being torn down.
extern Trava travaDasListas;
extern Registros<Raiz>& raizes;
extern Registros<Peca>& pecas;

// The object's IUnknown, not owned (valid while the caller holds the object); empty for none.
IUnknown* identidade(IUnknown* objeto) noexcept;

// Identity: the same pointer (two empty ones included), else the same IUnknown.
bool mesmoObjeto(IUnknown* a, IUnknown* b) noexcept;

template <class A, class B>
bool mesmoObjeto(const Com<A>& a, const Com<B>& b) noexcept {
    return mesmoObjeto(static_cast<IUnknown*>(a.get()), static_cast<IUnknown*>(b.get()));
}
