/*
 * Clears the output and refuses every query, creating no marshaler.
 */
#include "common/marshal.h"

HRESULT consultarMarshal(IUnknown*, std::atomic<IUnknown*>&, REFIID, void** ppv) noexcept {
    *ppv = nullptr;
    return E_NOINTERFACE;
}
