/*
 * Exercises the process-wide table of colour requests through its calls: abrirPedido adds an
 * inactive entry, definirPedido sets its colour and active flag, fecharPedido removes it, and
 * corEfetiva gives the colour that results. The fixture hands each test a fresh block of ids and
 * demands an empty table at the start. Where tests look at clientes or ultimoCliente directly,
 * they hold travaDosClientes.
 */
#include <gtest/gtest.h>

#include "channel/pedidos.h"
#include "cores.h"

namespace {

const xaml::Color vermelho = rgb(0xFF0000), verde = rgb(0x00FF00), azul = rgb(0x0000FF);

// Every test works on ids of its own (the table is process-wide, ids are never reused)
// and leaves the table as it found it.
class Pedidos : public ::testing::Test {
protected:
    void SetUp() override {
        static std::uint64_t proxima = 1000;
        // The first test gets base 1100, the next 1200. A test must stay within base to base + 99,
        // the range TearDown closes.
        base = proxima += 100;
        std::lock_guard<Trava> trava(travaDosClientes);
        ASSERT_TRUE(clientes.empty()) << clientes.size() << " entradas deixadas por outro teste";
    }
    void TearDown() override {
        for (std::uint64_t i = 0; i < 100; ++i) fecharPedido(base + i);
    }
    std::uint64_t id(int n) const { return base + n; }
    std::uint64_t base = 0;
};

std::uint64_t lerUltimo() {
    std::lock_guard<Trava> trava(travaDosClientes);
    return ultimoCliente;
}

TEST_F(Pedidos, SemPedidoAtivoNaoHaCor) {
    EXPECT_EQ(textoDaCor(corEfetiva()), "ausente");
    abrirPedido(id(1));
    EXPECT_EQ(textoDaCor(corEfetiva()), "ausente") << "uma entrada inativa não conta";
    {
        std::lock_guard<Trava> trava(travaDosClientes);
        // Asserted before the lookup below, because operator[] would insert a missing entry and
        // hide its absence.
        ASSERT_EQ(clientes.count(id(1)), 1u);
        EXPECT_FALSE(clientes[id(1)].ativo);
    }
    fecharPedido(id(1));
    fecharPedido(id(1));  // closing again changes nothing
    std::lock_guard<Trava> trava(travaDosClientes);
    EXPECT_EQ(clientes.count(id(1)), 0u);
}

TEST_F(Pedidos, OUltimoGanhaDepoisOMenorIdAtivo) {
    for (int i = 1; i <= 3; ++i) abrirPedido(id(i));
    definirPedido(id(1), vermelho, true);
    definirPedido(id(2), verde, true);
    definirPedido(id(3), azul, true);
    EXPECT_EQ(textoDaCor(corEfetiva()), textoDaCor(azul));

    // ultimoCliente still names id(3), now inactive, so the choice falls back to the lowest active
    // id. id(2) is active too and was set later than id(1), so verde here would mean a fallback by
    // recency.
    definirPedido(id(3), azul, false);  // "normal"
    EXPECT_EQ(textoDaCor(corEfetiva()), textoDaCor(vermelho)) << "o menor id ativo, não o penúltimo";
    EXPECT_EQ(lerUltimo(), id(3)) << "\"normal\" não muda ultimoCliente";

    // A new colour from an already active id makes it the latest again, ahead of the lower id(1).
    definirPedido(id(2), rgb(0x123456), true);
    EXPECT_EQ(textoDaCor(corEfetiva()), "FF123456");
    EXPECT_EQ(lerUltimo(), id(2));
}

TEST_F(Pedidos, OUltimoDesconectaOutrosContinuam) {
    for (int i = 1; i <= 3; ++i) abrirPedido(id(i));
    // Set in the order 2, 3, 1, so that once id(1) leaves, the lowest remaining id (verde) differs
    // from the most recently set one (azul).
    definirPedido(id(2), verde, true);
    definirPedido(id(3), azul, true);
    definirPedido(id(1), vermelho, true);
    fecharPedido(id(1));
    EXPECT_EQ(textoDaCor(corEfetiva()), textoDaCor(verde));
    EXPECT_EQ(lerUltimo(), id(1)) << "ultimoCliente continua a nomear quem saiu";

    fecharPedido(id(2));
    EXPECT_EQ(textoDaCor(corEfetiva()), textoDaCor(azul));
    fecharPedido(id(3));
    EXPECT_EQ(textoDaCor(corEfetiva()), "ausente");
}

TEST_F(Pedidos, NormalDeQuemNuncaPediuNaoMudaNada) {
    abrirPedido(id(1));
    abrirPedido(id(2));
    definirPedido(id(1), vermelho, true);
    definirPedido(id(2), xaml::Color{}, false);
    EXPECT_EQ(textoDaCor(corEfetiva()), textoDaCor(vermelho));
    EXPECT_EQ(lerUltimo(), id(1));
}

TEST_F(Pedidos, GeracaoCresceACadaMudancaELeSeComACor) {
    auto g0 = corEfetivaComGeracao();
    EXPECT_EQ(corEfetivaComGeracao().geracao, g0.geracao) << "ler não é mudar";

    abrirPedido(id(1));
    auto g1 = corEfetivaComGeracao();
    definirPedido(id(1), verde, true);
    auto g2 = corEfetivaComGeracao();
    definirPedido(id(1), verde, false);
    auto g3 = corEfetivaComGeracao();
    fecharPedido(id(1));
    auto g4 = corEfetivaComGeracao();

    // Only growth is checked, not the size of the step. Opening an entry counts as a change even
    // though the colour stays absent.
    EXPECT_LT(g0.geracao, g1.geracao);
    EXPECT_LT(g1.geracao, g2.geracao);
    EXPECT_LT(g2.geracao, g3.geracao);
    EXPECT_LT(g3.geracao, g4.geracao);
    EXPECT_EQ(textoDaCor(g1.cor), "ausente");
    EXPECT_EQ(textoDaCor(g2.cor), textoDaCor(verde));
    EXPECT_EQ(textoDaCor(g3.cor), "ausente");
}

}  // namespace
