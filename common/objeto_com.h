// The base of the component's own COM objects (Fabrica, Ferramenta, Vigia):
// QueryInterface answers, in this order, the object's own interface and IUnknown,
// IWeakReferenceSource, IAgileObject and IMarshal (the free-threaded marshaler);
// everything else gets E_NOINTERFACE. Counts are atomic.
#pragma once

#include <atomic>
#include <mutex>
#include <new>

#include "common/com.h"
#include "common/marshal.h"
#include "common/trava.h"

namespace detalhe {

// The weak-reference block: made on the first request, shared afterwards. It outlives
// the object while anybody holds a weak reference; `alvo` is cleared under `trava`
// before the object is destroyed.
class BlocoFraco final : public IWeakReference {
public:
    BlocoFraco(IUnknown* alvo, std::atomic<ULONG>* contagem) noexcept : alvo_(alvo), contagem_(contagem) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == __uuidof(IWeakReference) || riid == __uuidof(IUnknown) || riid == __uuidof(IAgileObject)) {
            *ppv = static_cast<IWeakReference*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG r = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (r == 0) delete this;
        return r;
    }

    HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        IUnknown* forte = nullptr;
        {
            std::lock_guard<Trava> g(trava_);
            if (!alvo_) return S_OK;
            // A strong reference is taken only while one still exists.
            ULONG n = contagem_->load(std::memory_order_relaxed);
            while (n != 0 && !contagem_->compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) {
            }
            if (n == 0) return S_OK;
            forte = alvo_;
        }
        HRESULT hr = forte->QueryInterface(riid, reinterpret_cast<void**>(out));
        forte->Release();
        return hr;
    }

    // Called by the object when its last strong reference has gone.
    void esquecer() noexcept {
        std::lock_guard<Trava> g(trava_);
        alvo_ = nullptr;
    }

private:
    std::atomic<ULONG> refs_{1};
    Trava trava_;
    IUnknown* alvo_;
    std::atomic<ULONG>* contagem_;
};

}  // namespace detalhe

template <class Derivado, class Interface>
class ObjetoCom : public Interface, public IWeakReferenceSource, public IAgileObject {
public:
    ObjetoCom(const ObjetoCom&) = delete;
    ObjetoCom& operator=(const ObjetoCom&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) final {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == __uuidof(Interface) || riid == __uuidof(IUnknown)) {
            *ppv = identidade();
        } else if (riid == __uuidof(IWeakReferenceSource)) {
            *ppv = static_cast<IWeakReferenceSource*>(this);
        } else if (riid == __uuidof(IAgileObject)) {
            *ppv = static_cast<IAgileObject*>(this);
        } else if (riid == __uuidof(IMarshal)) {
            return consultarMarshal(identidade(), marshal_, riid, ppv);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() final { return contagem_.fetch_add(1, std::memory_order_relaxed) + 1; }

    ULONG STDMETHODCALLTYPE Release() final {
        ULONG r = contagem_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (r == 0) {
            if (detalhe::BlocoFraco* b = bloco_.load(std::memory_order_acquire)) b->esquecer();
            delete static_cast<Derivado*>(this);
        }
        return r;
    }

    HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** out) final {
        if (!out) return E_POINTER;
        *out = nullptr;
        detalhe::BlocoFraco* b = bloco_.load(std::memory_order_acquire);
        if (!b) {
            auto* novo = new (std::nothrow) detalhe::BlocoFraco(identidade(), &contagem_);
            if (!novo) return E_OUTOFMEMORY;
            if (bloco_.compare_exchange_strong(b, novo, std::memory_order_acq_rel)) {
                b = novo;
            } else {
                novo->Release();
            }
        }
        b->AddRef();
        *out = b;
        return S_OK;
    }

protected:
    ObjetoCom() noexcept = default;
    virtual ~ObjetoCom() {
        if (detalhe::BlocoFraco* b = bloco_.load(std::memory_order_acquire)) b->Release();
        if (IUnknown* m = marshal_.load(std::memory_order_acquire)) m->Release();
    }

    // The IUnknown that is this object's identity.
    IUnknown* identidade() noexcept { return static_cast<Interface*>(this); }

private:
    std::atomic<ULONG> contagem_{1};
    std::atomic<detalhe::BlocoFraco*> bloco_{nullptr};
    std::atomic<IUnknown*> marshal_{nullptr};
};
