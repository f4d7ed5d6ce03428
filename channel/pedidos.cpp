/*
 * Keeps one request per client and picks the look in effect: that of the client which last set an
 * active one, otherwise that of the lowest active id. Each change and its new generation are made
 * in one hold of the lock.
 */
#include "channel/pedidos.h"

#include <atomic>

// Never destroyed: sessions may be stopped anywhere inside an operation on it when the
// process ends.
std::map<std::uint64_t, PedidoDeCor>& clientes = *new std::map<std::uint64_t, PedidoDeCor>;
std::uint64_t ultimoCliente = 0;
Trava travaDosClientes;

namespace {

// Guarded by travaDosClientes, like the table it counts; published for readers without it.
std::uint64_t geracaoDaTabela = 0;
std::atomic<std::uint64_t> geracaoPublicada{0};

AparenciaOpcional escolherSobATrava() {
    // The last client may have closed or gone inactive, since neither resets ultimoCliente. If 7
    // set last and then goes inactive, an active 3 takes over.
    auto ultimo = clientes.find(ultimoCliente);
    if (ultimo != clientes.end() && ultimo->second.ativo) return ultimo->second.cor;
    for (const auto& [id, pedido] : clientes) {
        if (pedido.ativo) return pedido.cor;
    }
    return std::nullopt;
}

}  // namespace

void abrirPedido(std::uint64_t cliente) {
    std::lock_guard<Trava> trava(travaDosClientes);
    clientes[cliente].ativo = false;
    // Storing inside the lock keeps published generations in increasing order.
    geracaoPublicada.store(++geracaoDaTabela);
}

void definirPedido(std::uint64_t cliente, Aparencia cor, bool ativo) {
    std::lock_guard<Trava> trava(travaDosClientes);
    PedidoDeCor& pedido = clientes[cliente];
    pedido.cor = cor;
    pedido.ativo = ativo;
    // An inactive request leaves the previous choice standing.
    if (ativo) ultimoCliente = cliente;
    geracaoPublicada.store(++geracaoDaTabela);
}

void fecharPedido(std::uint64_t cliente) noexcept {
    std::lock_guard<Trava> trava(travaDosClientes);
    clientes.erase(cliente);
    geracaoPublicada.store(++geracaoDaTabela);
}

AparenciaOpcional corEfetiva() {
    std::lock_guard<Trava> trava(travaDosClientes);
    return escolherSobATrava();
}

CorComGeracao corEfetivaComGeracao() {
    std::lock_guard<Trava> trava(travaDosClientes);
    return {escolherSobATrava(), geracaoDaTabela};
}

std::uint64_t geracaoAgora() noexcept { return geracaoPublicada.load(); }
