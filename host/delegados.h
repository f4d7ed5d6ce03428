// The component's own delegates: reference counted, callable from any thread,
// answering their delegate IID, IUnknown and IAgileObject.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "common/com_ptr.h"
#include "common/erro.h"
#include "platform/xaml.h"

namespace host {

template <class I, class Derivado>
class Delegado : public I, public IAgileObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) final {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == __uuidof(I) || riid == __uuidof(IUnknown)) {
            *ppv = static_cast<I*>(this);
        } else if (riid == __uuidof(IAgileObject)) {
            *ppv = static_cast<IAgileObject*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() final { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() final {
        ULONG r = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (r == 0) delete static_cast<Derivado*>(this);
        return r;
    }

protected:
    virtual ~Delegado() = default;

private:
    std::atomic<ULONG> refs_{1};
};

// One of the component's callbacks: calls `f` and stops any error at this edge, where it
// becomes `emErro`. The arguments the platform passes are not looked at.
template <class I, HRESULT emErro, class F, class... Argumentos>
class Chamada final : public Delegado<I, Chamada<I, emErro, F, Argumentos...>> {
public:
    explicit Chamada(F f) : f_(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Argumentos...) override {
        return fronteira(emErro, [this] {
            f_();
            return S_OK;
        });
    }

private:
    F f_;
};

// Each raises std::bad_alloc when memory runs out.
// A posted handler: errors are swallowed and the queue is told success.
template <class F>
Com<xaml::IDispatcherQueueHandler> manipuladorDeFila(F f) {
    return Com<xaml::IDispatcherQueueHandler>::attach(new Chamada<xaml::IDispatcherQueueHandler, S_OK, F>(std::move(f)));
}
// A Rendering handler: an error that escapes the frame's own guard becomes a failure result
// for the event source.
template <class F>
Com<xaml::IRenderingHandler> manipuladorDeQuadro(F f) {
    return Com<xaml::IRenderingHandler>::attach(
        new Chamada<xaml::IRenderingHandler, E_FAIL, F, IInspectable*, IInspectable*>(std::move(f)));
}
// A property-change callback (each callback object listens to one property of one element):
// errors are swallowed, success reported.
template <class F>
Com<xaml::IDependencyPropertyChangedCallback> ouvinteDePropriedade(F f) {
    return Com<xaml::IDependencyPropertyChangedCallback>::attach(
        new Chamada<xaml::IDependencyPropertyChangedCallback, S_OK, F, xaml::IDependencyObject*, xaml::IDependencyProperty*>(
            std::move(f)));
}

}  // namespace host
