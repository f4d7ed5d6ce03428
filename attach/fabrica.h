// The class factory of the one class; a new one for every DllGetClassObject.
#pragma once

#include "common/objeto_com.h"

class Fabrica final : public ObjetoCom<Fabrica, IClassFactory> {
public:
    Fabrica() noexcept = default;

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* exterior, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL travar) override;
};
