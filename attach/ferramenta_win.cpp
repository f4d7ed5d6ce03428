#include "attach/ferramenta.h"

#include <cstdint>
#include <thread>
#include <utility>

#include "channel/cano.h"
#include "common/erro.h"
#include "log/mensagens.h"
#include "log/registro.h"
#include "platform/diagnostics.h"
#include "tracking/vigia.h"

namespace {

// Whether iniciar has completed in this process; set back to not done when it fails.
INIT_ONCE umaVez = INIT_ONCE_STATIC_INIT;
// The pipe server starts once per process even when start-up is retried: a second
// server would count client ids from 1 again and announce the pipe twice.
INIT_ONCE canoIniciado = INIT_ONCE_STATIC_INIT;

Trava travaDoVigia;
// Held until the process ends and never destroyed: releasing it during process exit would
// call into a host that is already going away.
Com<IVisualTreeServiceCallback2>& vigiaAtivo = *new Com<IVisualTreeServiceCallback2>;

// Runs `corpo` once per process through `flag`; a failure leaves the flag not done.
template <class Corpo>
void umaVezPor(INIT_ONCE& flag, Corpo&& corpo) {
    BOOL pendente = FALSE;
    if (!InitOnceBeginInitialize(&flag, 0, &pendente, nullptr)) throw ErroHost(HRESULT_FROM_WIN32(GetLastError()));
    if (!pendente) return;
    try {
        corpo();
    } catch (...) {
        InitOnceComplete(&flag, INIT_ONCE_INIT_FAILED, nullptr);
        throw;
    }
    InitOnceComplete(&flag, 0, nullptr);
}

void ligarVigia(Com<IVisualTreeService3> servico) noexcept {
    fronteira(
        [&] {
            Com<IVisualTreeServiceCallback2> vigia;
            {
                std::lock_guard<Trava> g(travaDoVigia);
                vigia = vigiaAtivo;
            }
            HRESULT hr = servico->AdviseVisualTreeChange(vigia.get());
            registrar(mensagens::vigiaLigado, static_cast<std::uint32_t>(hr));
        },
        [](const ErroHost*) noexcept {});
}

void iniciar(IUnknown* sitio) {
    // Pinned: the host never unloads us while our threads run.
    HMODULE modulo = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&umaVez), &modulo);

    umaVezPor(canoIniciado, [] { std::thread(servidorDoCano).detach(); });

    Com<IXamlDiagnostics> diagnostico;
    verificar(sitio->QueryInterface(__uuidof(IXamlDiagnostics), diagnostico.putVoid()));
    Com<IVisualTreeService3> servico;
    verificar(sitio->QueryInterface(__uuidof(IVisualTreeService3), servico.putVoid()));

    Com<IVisualTreeServiceCallback2> vigia = novoVigia(diagnostico.get());
    {
        std::lock_guard<Trava> g(travaDoVigia);
        vigiaAtivo = std::move(vigia);
    }
    std::thread(ligarVigia, std::move(servico)).detach();
}

}  // namespace

HRESULT STDMETHODCALLTYPE Ferramenta::SetSite(IUnknown* sitio) {
    return fronteira(
        [&]() -> HRESULT {
            Com<IUnknown> anterior;  // released once the lock is dropped: its Release may call back
            {
                std::lock_guard<Trava> g(travaDoSitio_);
                if (sitio != sitio_.get()) {
                    anterior = std::move(sitio_);
                    sitio_ = Com<IUnknown>(sitio);
                }
            }
            if (!sitio) return S_OK;
            umaVezPor(umaVez, [sitio] { iniciar(sitio); });
            return S_OK;
        },
        [](const ErroHost* e) noexcept -> HRESULT {
            if (!e) return E_FAIL;
            fronteira([&] { registrar(mensagens::setSiteFalhou, static_cast<std::uint32_t>(e->codigo())); },
                      [](const ErroHost*) noexcept {});
            return e->codigo();
        });
}

HRESULT STDMETHODCALLTYPE Ferramenta::GetSite(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    Com<IUnknown> sitio;
    {
        std::lock_guard<Trava> g(travaDoSitio_);
        sitio = sitio_;
    }
    if (!sitio) return E_FAIL;
    return sitio->QueryInterface(riid, ppv);
}
