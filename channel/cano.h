// The pipe server: the listener of the control channel. One instance waits for a client
// at a time; every connected instance goes, with a new client id, to a session on a
// thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct Conexao;

// "\\.\pipe\ulo-barra-v1-" followed by the logon session of this process.
std::wstring nomeDoCano();

// The procedure of the pipe server thread; never returns.
[[noreturn]] void servidorDoCano();

namespace cano {

// What the server loop calls out to. Empty members take the real ones; tests fill them
// to watch the ids handed out, to make thread creation fail, or to act between the
// creation of an instance and the wait for its client.
struct Ganchos {
    std::function<void(Conexao&, std::uint64_t)> sessao;   // sessaoDoCliente
    std::function<void(std::function<void()>)> lancar;     // a new detached std::thread
    std::function<void()> depoisDeCriar;                   // nothing
};

// The server loop on the pipe `nome`; never returns. servidorDoCano() is this loop on
// nomeDoCano() with the real calls.
[[noreturn]] void servir(std::wstring nome, Ganchos ganchos);

}  // namespace cano
