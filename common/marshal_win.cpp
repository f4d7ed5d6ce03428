/*
 * Creates the marshaler on first demand without a lock, then forwards the query to it.
 */
#include "common/marshal.h"

HRESULT consultarMarshal(IUnknown* exterior, std::atomic<IUnknown*>& interno, REFIID riid, void** ppv) noexcept {
    IUnknown* atual = interno.load(std::memory_order_acquire);
    if (!atual) {
        IUnknown* novo = nullptr;
        HRESULT hr = CoCreateFreeThreadedMarshaler(exterior, &novo);
        if (FAILED(hr)) {
            *ppv = nullptr;
            return hr;
        }
        // On failure the exchange loads the winner's pointer into `atual`, so both threads query
        // the same marshaler.
        if (interno.compare_exchange_strong(atual, novo, std::memory_order_acq_rel)) {
            atual = novo;
        } else {
            novo->Release();  // another thread made one first
        }
    }
    return atual->QueryInterface(riid, ppv);
}
