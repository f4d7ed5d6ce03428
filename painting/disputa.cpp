/*
 * Counts a host's sets per record within a time window, and the accepted commands for the whole
 * process.
 */
#include "painting/disputa.h"

#include <atomic>

#include "common/erro.h"
#include "host/relogio.h"
#include "log/registro.h"

namespace {

std::atomic<std::uint64_t> comandos{0};

}  // namespace

bool toleraMaisUma(Disputa& d) noexcept {
    const std::int64_t agora = host::agoraNs();
    if (d.vezes == 0 || agora - d.inicio >= janelaDaDisputaNs) {
        d.inicio = agora;
        d.vezes = 0;
    }
    // The window runs from its first set, not the latest: three sets return true, a fourth inside
    // the same second returns false.
    return ++d.vezes <= insistenciasToleradas;
}

void novaDisputa(Disputa& d) noexcept {
    d.vezes = 0;
    d.inicio = 0;
}

void contarCedencia(Disputa& d, const wchar_t* formato, const std::wstring& nome) noexcept {
    if (d.contada) return;
    // Marked before writing, so a failed log line is not retried.
    d.contada = true;
    fronteira([&] { registrar(formato, nome); }, [](const ErroHost*) noexcept {});
}

void comandoAceito() noexcept { comandos.fetch_add(1, std::memory_order_acq_rel); }
std::uint64_t comandoAtual() noexcept { return comandos.load(std::memory_order_acquire); }
