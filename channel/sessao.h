// One connected client, from its accepted connection to its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "painting/espalhar.h"

// The connected pipe instance as the session sees it; the session owns it and
// closes it before it returns.
struct Conexao {
    virtual ~Conexao() = default;
    // Blocks until bytes arrive or the connection ends. false = failed read;
    // true with lidos == 0 = the client has gone.
    virtual bool ler(void* destino, std::size_t maximo, std::size_t& lidos) noexcept = 0;
    // Disconnects and closes; results are not looked at.
    virtual void fechar() noexcept = 0;
};

// The body of a session thread: reads lines until the connection ends, records the
// client's request and spreads every change; at the end withdraws the request,
// closes the connection, logs the disconnect and spreads once more. Nothing escapes.
void sessaoDoCliente(Conexao& conexao, std::uint64_t cliente, void (*espalharFn)() = espalhar) noexcept;
