/*
 * Creates a new Ferramenta on each call and refuses aggregation; LockServer keeps no count, since
 * DllCanUnloadNow answers S_FALSE whatever the locks.
 */
#include "attach/fabrica.h"

#include "attach/ferramenta.h"
#include "common/com_ptr.h"
#include "common/erro.h"

HRESULT STDMETHODCALLTYPE Fabrica::CreateInstance(IUnknown* exterior, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (exterior) return CLASS_E_NOAGGREGATION;
    return fronteira(E_FAIL, [&] {
        auto nova = Com<Ferramenta>::attach(new Ferramenta());
        return nova->QueryInterface(riid, ppv);
    });
}

HRESULT STDMETHODCALLTYPE Fabrica::LockServer(BOOL) {
    return S_OK;
}
