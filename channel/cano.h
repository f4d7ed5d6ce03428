// The pipe server: the listener of the control channel. One instance waits for a client
// at all times, except at the limit of sessions; every connected instance goes, with a new
// client id, to a session on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/com.h"

struct Conexao;

// "\\.\pipe\ulo-barra-v1-" followed by the logon session of this process.
std::wstring nomeDoCano();

// The procedure of the pipe server thread; never returns.
[[noreturn]] void servidorDoCano();

namespace cano {

// At most this many sessions run at once (each is a thread in the host). At the limit no
// instance waits, so further clients find the pipe busy and wait until a session ends.
// The bound is the component's own, to keep its threads and handles in the host few: the
// instances are made with PIPE_UNLIMITED_INSTANCES, for which the system sets no maximum.
inline constexpr long limiteDeSessoes = 254;

// What the server loop calls out to. Empty members take the real ones; tests fill them
// to watch the ids handed out, to make thread creation fail, or to act between the
// creation of an instance and the wait for its client, or to make the wait fail.
struct Ganchos {
    std::function<void(Conexao&, std::uint64_t)> sessao;   // sessaoDoCliente
    std::function<void(std::function<void()>)> lancar;     // a new detached std::thread
    std::function<void()> depoisDeCriar;                   // nothing
    std::function<void*(const std::wstring&, unsigned long)> criar;  // CreateNamedPipeW, that open mode
    std::function<BOOL(HANDLE)> conectar;                  // ConnectNamedPipe, no overlapped I/O
    long limite = limiteDeSessoes;                         // concurrent sessions
};

// The server loop on the pipe `nome`; never returns. servidorDoCano() is this loop on
// nomeDoCano() with the real calls.
[[noreturn]] void servir(std::wstring nome, Ganchos ganchos);

}  // namespace cano
