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

// A posted handler: errors are swallowed and the queue is told success.
template <class F>
class ManipuladorDeFila final : public Delegado<xaml::IDispatcherQueueHandler, ManipuladorDeFila<F>> {
public:
    explicit ManipuladorDeFila(F f) : f_(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE Invoke() override {
        return fronteira(S_OK, [this] {
            f_();
            return S_OK;
        });
    }

private:
    F f_;
};

// A Rendering handler: sender and arguments are ignored; an error that escapes
// the frame's own guard becomes a failure result for the event source.
template <class F>
class ManipuladorDeQuadro final : public Delegado<xaml::IRenderingHandler, ManipuladorDeQuadro<F>> {
public:
    explicit ManipuladorDeQuadro(F f) : f_(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE Invoke(IInspectable*, IInspectable*) override {
        return fronteira(E_FAIL, [this] {
            f_();
            return S_OK;
        });
    }

private:
    F f_;
};

// A property-change callback: sender and identifier are ignored (each callback object
// listens to one property of one element); errors are swallowed, success reported.
template <class F>
class OuvinteDePropriedade final
    : public Delegado<xaml::IDependencyPropertyChangedCallback, OuvinteDePropriedade<F>> {
public:
    explicit OuvinteDePropriedade(F f) : f_(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE Invoke(xaml::IDependencyObject*, xaml::IDependencyProperty*) override {
        return fronteira(S_OK, [this] {
            f_();
            return S_OK;
        });
    }

private:
    F f_;
};

template <class F>
Com<xaml::IDependencyPropertyChangedCallback> ouvinteDePropriedade(F f) {
    return Com<xaml::IDependencyPropertyChangedCallback>::attach(new OuvinteDePropriedade<F>(std::move(f)));
}

// Both raise std::bad_alloc when memory runs out.
template <class F>
Com<xaml::IDispatcherQueueHandler> manipuladorDeFila(F f) {
    return Com<xaml::IDispatcherQueueHandler>::attach(new ManipuladorDeFila<F>(std::move(f)));
}
template <class F>
Com<xaml::IRenderingHandler> manipuladorDeQuadro(F f) {
    return Com<xaml::IRenderingHandler>::attach(new ManipuladorDeQuadro<F>(std::move(f)));
}

}  // namespace host
