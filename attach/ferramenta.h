// The attach object: the host hands it the diagnostics site, and the first site given
// to any of them starts the component, once per process.
#pragma once

#include <mutex>

#include "common/trava.h"

#include <ocidl.h>

#include "common/com_ptr.h"
#include "common/objeto_com.h"

class Ferramenta final : public ObjetoCom<Ferramenta, IObjectWithSite> {
public:
    Ferramenta() noexcept = default;

    HRESULT STDMETHODCALLTYPE SetSite(IUnknown* sitio) override;
    HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** ppv) override;

private:
    Trava travaDoSitio_;
    Com<IUnknown> sitio_;
};
