/*
 * Turns additions reported by the XAML diagnostics service into registrations. Each report enters
 * through the COM callback and is classified by its type string first, so the host is asked for
 * the object after a cheap match. Elements with one of the two type prefixes may become roots; the
 * two named rectangles become pieces if the walk up their ancestors meets the taskbar background.
 */
#include "tracking/vigia.h"

#include <cwchar>

#include "common/erro.h"
#include "common/objeto_com.h"
#include "host/host.h"
#include "tracking/guardar.h"

namespace {

// Length first, then the characters: no allocation, no host call.
template <std::size_t N>
bool igual(const wchar_t* s, std::size_t n, const wchar_t (&literal)[N]) noexcept {
    // N counts the terminating null: L"BackgroundFill" has N = 15 and matches n = 14. The length
    // test also keeps wmemcmp from reading past a shorter string.
    return n == N - 1 && std::wmemcmp(s, literal, N - 1) == 0;
}
template <std::size_t N>
bool comecaPor(const wchar_t* s, std::size_t n, const wchar_t (&literal)[N]) noexcept {
    return n >= N - 1 && std::wmemcmp(s, literal, N - 1) == 0;
}

constexpr wchar_t prefixoTaskbar[] = L"Taskbar.";
constexpr wchar_t prefixoSystemTray[] = L"SystemTray.";
constexpr wchar_t frameTaskbar[] = L"Taskbar.TaskbarFrame";
constexpr wchar_t frameSystemTray[] = L"SystemTray.SystemTrayFrame";
constexpr wchar_t tipoRetangulo[] = L"Windows.UI.Xaml.Shapes.Rectangle";
constexpr wchar_t nomeFill[] = L"BackgroundFill";
constexpr wchar_t nomeStroke[] = L"BackgroundStroke";
constexpr wchar_t classeFundo[] = L"Taskbar.TaskbarBackground";
constexpr int ancestraisExaminados = 12;

}  // namespace

bool sobFundoDaBarra(xaml::IDependencyObject* d) {
    if (!d) return false;
    Com<xaml::IDependencyObject> atual(d);
    // The walk starts at the parent and ends early at the top of the tree. The twelfth ancestor is
    // tested at i = 11; a background thirteen levels up gives false.
    for (int i = 0; i < ancestraisExaminados; ++i) {
        atual = host::pai(atual.get());
        if (!atual) return false;
        if (host::classeE(atual.get(), classeFundo, sizeof(classeFundo) / sizeof(wchar_t) - 1)) return true;
    }
    return false;
}

class Vigia final : public ObjetoCom<Vigia, IVisualTreeServiceCallback2> {
public:
    explicit Vigia(IXamlDiagnostics* diagnostico) : diagnostico_(diagnostico) {}

    HRESULT STDMETHODCALLTYPE OnVisualTreeChange(ParentChildRelation, VisualElement elemento,
                                                 VisualMutationType mutacao) override {
        // Host calls and registration can raise, and no C++ exception may cross a COM method.
        return fronteira(S_OK, [&] {
            classificar(elemento, mutacao);
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE OnElementStateChanged(InstanceHandle, VisualElementState, LPCWSTR) override {
        return S_OK;
    }

private:
    void classificar(const VisualElement& elemento, VisualMutationType mutacao) {
        // Removals need nothing here, since records hold their elements through weak references.
        if (mutacao != VisualMutationAdd) return;
        if (!elemento.Type) return;
        const wchar_t* tipo = elemento.Type;
        // wcslen needs a non-null string; registration still receives the name as reported, null
        // included.
        const wchar_t* nome = elemento.Name ? elemento.Name : L"";
        std::size_t nTipo = std::wcslen(tipo);
        std::size_t nNome = std::wcslen(nome);

        if (comecaPor(tipo, nTipo, prefixoTaskbar) || comecaPor(tipo, nTipo, prefixoSystemTray)) {
            Com<IInspectable> objeto = host::objetoDoHandle(diagnostico_.get(), elemento.Handle);
            if (!objeto) return;
            auto fe = host::consultar<xaml::IFrameworkElement>(objeto.get());
            bool frame = igual(tipo, nTipo, frameTaskbar) || igual(tipo, nTipo, frameSystemTray);
            if (!fe) return;
            // A frame is registered even with the Default theme, any other prefixed element when
            // it requests Light or Dark itself.
            if (host::temaPedido(fe.get()) != xaml::ElementTheme::Default || frame)
                guardarRaiz(fe.get(), tipo, elemento.Name);
            return;
        }

        if (igual(tipo, nTipo, tipoRetangulo) && (igual(nome, nNome, nomeFill) || igual(nome, nNome, nomeStroke))) {
            Com<IInspectable> objeto = host::objetoDoHandle(diagnostico_.get(), elemento.Handle);
            if (!objeto) return;
            auto forma = host::consultar<xaml::IShape>(objeto.get());
            if (!forma) return;
            auto d = host::consultar<xaml::IDependencyObject>(forma.get());
            // Comes last because it may cost a dozen parent lookups; an empty `d` is rejected too.
            if (!sobFundoDaBarra(d.get())) return;
            guardarPeca(forma.get(), elemento.Name);
        }
    }

    Com<IXamlDiagnostics> diagnostico_;
};

Com<IVisualTreeServiceCallback2> novoVigia(IXamlDiagnostics* diagnostico) {
    // attach takes over the new object's initial reference; adding another would leak it.
    return Com<IVisualTreeServiceCallback2>::attach(new Vigia(diagnostico));
}
