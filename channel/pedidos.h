// The requests of the connected clients (each a look) and the rule that picks the one
// the taskbar shows. A leaf: it knows nothing of sessions or of spreading.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "common/trava.h"
#include <optional>

#include "channel/aparencia.h"

struct PedidoDeCor {
    Aparencia cor{};   // meaningless while the request is inactive
    bool ativo = false;
};

// Guarded together by travaDosClientes; every read and write holds it.
extern std::map<std::uint64_t, PedidoDeCor>& clientes;
extern std::uint64_t ultimoCliente;  // 0 names nobody
extern Trava travaDosClientes;

// The three changes the sessions make, each in one hold of travaDosClientes.
// Open and set may throw std::bad_alloc (a new entry); close never allocates.
void abrirPedido(std::uint64_t cliente);
void definirPedido(std::uint64_t cliente, Aparencia cor, bool ativo);
void fecharPedido(std::uint64_t cliente) noexcept;

// The effective look, or nothing when no client asks for one. Takes
// travaDosClientes itself: never call it with the lock held.
AparenciaOpcional corEfetiva();

// The effective colour together with the generation of the table it was read from.
// The generation grows with every open, set and close, and is read in the same hold
// as the colour, so of two results the one with the higher generation is the newer.
struct CorComGeracao {
    AparenciaOpcional cor;
    std::uint64_t geracao = 0;
};
CorComGeracao corEfetivaComGeracao();
// The generation of the table now, without the lock (each change publishes it as it is made).
std::uint64_t geracaoAgora() noexcept;
