// The host UI operations: thin calls over the platform's ABI. A failed call is raised
// as ErroHost, except where an empty answer is an expected outcome (noted per call).
// Nothing above this folder calls a vtable slot of the platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/com_ptr.h"
#include "common/erro.h"
#include "platform/diagnostics.h"
#include "platform/xaml.h"

namespace host {

using xaml::Color;
using xaml::ElementTheme;

// The object behind a diagnostics handle; empty when the lookup fails or yields nothing.
Com<IInspectable> objetoDoHandle(IXamlDiagnostics* diagnostico, InstanceHandle handle) noexcept;

// QueryInterface; empty means the object is of another kind.
template <class I>
Com<I> consultar(IUnknown* objeto) noexcept {
    Com<I> r;
    if (objeto) objeto->QueryInterface(__uuidof(I), r.putVoid());
    return r;
}

// Whether the runtime class name is exactly `nome` (of `tamanho` characters).
bool classeE(IInspectable* objeto, const wchar_t* nome, std::size_t tamanho);
// One level up the visual tree; empty at the top.
Com<xaml::IDependencyObject> pai(xaml::IDependencyObject* elemento);

Com<IWeakReference> referenciaFraca(IUnknown* objeto);
// The element as interface I; empty when it is gone (or is not an I).
template <class I>
Com<I> resolver(IWeakReference* fraca) noexcept {
    Com<I> r;
    if (!fraca) return r;
    Com<IInspectable> i;
    if (FAILED(fraca->Resolve(__uuidof(I), i.put())) || !i) return r;
    return Com<I>::attach(reinterpret_cast<I*>(i.detach()));
}
// The same, telling a failed resolution (`falha`, the element may well live) from a gone
// element (S_OK with nothing).
template <class I>
struct Resolucao {
    Com<I> elemento;
    HRESULT falha = S_OK;
};
template <class I>
Resolucao<I> resolverOuFalhar(IWeakReference* fraca) noexcept {
    Resolucao<I> r;
    if (!fraca) return r;
    Com<IInspectable> i;
    HRESULT hr = fraca->Resolve(__uuidof(I), i.put());
    if (FAILED(hr)) {
        r.falha = hr;
    } else if (i) {
        r.elemento = Com<I>::attach(reinterpret_cast<I*>(i.detach()));
    }
    return r;
}

ElementTheme temaPedido(xaml::IFrameworkElement* elemento);
void definirTemaPedido(xaml::IFrameworkElement* elemento, ElementTheme tema);

Com<xaml::IBrush> preenchimento(xaml::IShape* forma);
void definirPreenchimento(xaml::IShape* forma, xaml::IBrush* pincel);

Com<xaml::ISolidColorBrush> novoPincel(Color cor);
Color corDoPincel(xaml::ISolidColorBrush* pincel);
void definirCorDoPincel(xaml::ISolidColorBrush* pincel, Color cor);
double opacidade(xaml::IBrush* pincel);
Color corDaTinta(xaml::IAcrylicBrush* pincel);
double opacidadeDaTinta(xaml::IAcrylicBrush* pincel);

// An AcrylicBrush through its composable factory, made without an outer object.
Com<xaml::IAcrylicBrush> novoAcrilico();
void definirFonteDoFundo(xaml::IAcrylicBrush* pincel, xaml::AcrylicBackgroundSource fonte);
void definirCorDaTinta(xaml::IAcrylicBrush* pincel, Color cor);
void definirOpacidadeDaTinta(xaml::IAcrylicBrush* pincel, double opacidade);
// The brush as a composition brush (its fallback colour); raised when it is none.
Com<xaml::IXamlCompositionBrushBase> baseDeComposicao(IUnknown* pincel);
void definirCorDeReserva(xaml::IXamlCompositionBrushBase* pincel, Color cor);

// The identifiers of Shape.Fill and FrameworkElement.RequestedTheme, from the class statics
// (asked for once per process).
xaml::IDependencyProperty* propriedadeDoPreenchimento();
xaml::IDependencyProperty* propriedadeDoTema();
// Whether the element holds a local value of `dp`: ReadLocalValue answers anything but
// DependencyProperty.UnsetValue (the value then comes from a style, a theme resource or the default).
bool temValorLocal(IUnknown* elemento, xaml::IDependencyProperty* dp);
// ClearValue: the style or theme-resource value is in force again.
void limparValor(IUnknown* elemento, xaml::IDependencyProperty* dp);
// RegisterPropertyChangedCallback and UnregisterPropertyChangedCallback, on the element's thread.
INT64 ouvirPropriedade(IUnknown* elemento, xaml::IDependencyProperty* dp, xaml::IDependencyPropertyChangedCallback* cb);
void deixarDeOuvir(IUnknown* elemento, xaml::IDependencyProperty* dp, INT64 token);

// The calling thread's dispatcher queue; empty on a thread that has none.
Com<xaml::IDispatcherQueue> filaDestaThread();
// false: the queue refused the handler.
bool enfileirar(xaml::IDispatcherQueue* fila, xaml::IDispatcherQueueHandler* manipulador);

// CompositionTarget.Rendering add (token out) and remove (failure ignored).
INT64 assinarQuadros(xaml::IRenderingHandler* manipulador);
void cancelarQuadros(INT64 token) noexcept;

// GetCurrentThreadId on Windows; a stable per-thread number natively.
std::uint32_t idDestaThread() noexcept;

}  // namespace host
