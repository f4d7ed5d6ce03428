#include "channel/sessao.h"

#include <algorithm>
#include <array>

#include "channel/linhas.h"
#include "channel/pedidos.h"
#include "common/erro.h"
#include "log/mensagens.h"
#include "log/registro.h"

namespace {

constexpr auto ignorarErro = [](const ErroHost*) noexcept {};

// Spreading reports no failure of its own; whatever escapes it must not end a
// session that is otherwise well.
void espalharComCuidado(void (*espalharFn)()) noexcept {
    fronteira([&] { espalharFn(); }, ignorarErro);
}

void lerComandos(Conexao& conexao, std::uint64_t cliente, void (*espalharFn)()) {
    abrirPedido(cliente);
    Pendentes pendentes;
    std::array<std::uint8_t, Pendentes::tamanhoDaLeitura> leitura;
    for (;;) {
        std::size_t lidos = 0;
        if (!conexao.ler(leitura.data(), leitura.size(), lidos) || lidos == 0) return;
        // Every command of a read changes the table in its turn; the change reaches the
        // taskbar once, after the read: what is spread is the table after its last command.
        bool mudou = false;
        pendentes.receber(leitura.data(), std::min(lidos, leitura.size()), [&](const Comando& c) {
            definirPedido(cliente, c.valor, c.tipo == Comando::aparencia);
            mudou = true;
        });
        if (mudou) espalharComCuidado(espalharFn);
    }
}

}  // namespace

void sessaoDoCliente(Conexao& conexao, std::uint64_t cliente, void (*espalharFn)()) noexcept {
    // Memory running out (a new entry) ends the session early, through the same end.
    fronteira([&] { lerComandos(conexao, cliente, espalharFn); }, ignorarErro);

    fecharPedido(cliente);
    conexao.fechar();
    fronteira([&] { registrar(mensagens::uloDesconectou, cliente); }, ignorarErro);
    espalharComCuidado(espalharFn);
}
