#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "channel/pedidos.h"
#include "channel/sessao.h"
#include "cores.h"
#include "falha_de_memoria.h"

namespace {

// True when the client has an entry; the lock must be free (it is tried, not waited for).
struct Olhada {
    bool travaLivre = false;
    bool existe = false;
    bool ativo = false;
};
Olhada olhar(std::uint64_t cliente) {
    Olhada o;
    if (!travaDosClientes.try_lock()) return o;
    o.travaLivre = true;
    auto it = clientes.find(cliente);
    o.existe = it != clientes.end();
    o.ativo = o.existe && it->second.ativo;
    travaDosClientes.unlock();
    return o;
}

// A connection that plays a script of reads; nothing in ler or fechar allocates, so
// it can serve a session whose allocations are made to fail.
struct Leitura {
    std::string bytes;
    bool falha = false;
};

class ConexaoRoteirizada : public Conexao {
public:
    ConexaoRoteirizada(std::uint64_t cliente, std::vector<Leitura> roteiro)
        : cliente_(cliente), roteiro_(std::move(roteiro)) {}

    bool ler(void* destino, std::size_t maximo, std::size_t& lidos) noexcept override {
        lidos = 12345;  // a dummy that must not survive
        if (leituras == 0) naPrimeiraLeitura = olhar(cliente_);
        ++leituras;
        maiorPedido = std::max(maiorPedido, maximo);
        if (fechamentos) leuDepoisDeFechar = true;
        if (proxima_ >= roteiro_.size()) {  // the client has gone
            lidos = 0;
            return true;
        }
        const Leitura& l = roteiro_[proxima_++];
        if (l.falha) return false;
        lidos = std::min(l.bytes.size(), maximo);
        std::memcpy(destino, l.bytes.data(), lidos);
        return true;
    }
    void fechar() noexcept override {
        ++fechamentos;
        aoFechar = olhar(cliente_);
    }

    int leituras = 0;
    std::size_t maiorPedido = 0;
    int fechamentos = 0;
    bool leuDepoisDeFechar = false;
    Olhada naPrimeiraLeitura, aoFechar;

private:
    std::uint64_t cliente_;
    std::vector<Leitura> roteiro_;
    std::size_t proxima_ = 0;
};

// What each call of the test's espalhar saw.
struct Espalhada {
    std::string cor;        // corEfetiva at the call
    int fechamentos = -1;   // of the session's connection, at the call
    Olhada entrada;
};

struct Observador {
    ConexaoRoteirizada* conexao = nullptr;
    std::uint64_t cliente = 0;
    std::vector<Espalhada> chamadas;
};
Observador* observador = nullptr;
int espalhadasSemAlocar = 0;

void espalharDeTeste() {
    Espalhada e;
    e.entrada = olhar(observador->cliente);
    e.cor = textoDaCor(corEfetiva());
    e.fechamentos = observador->conexao->fechamentos;
    observador->chamadas.push_back(e);
}

void espalharSoContando() { ++espalhadasSemAlocar; }

class Sessao : public ::testing::Test {
protected:
    void SetUp() override {
        static std::uint64_t proxima = 500000;
        cliente = proxima += 100;
        std::lock_guard<Trava> trava(travaDosClientes);
        ASSERT_TRUE(clientes.empty()) << clientes.size() << " entradas deixadas por outro teste";
    }
    void TearDown() override {
        falhaDeMemoria::desarmar();
        observador = nullptr;
        for (std::uint64_t i = 0; i < 100; ++i) fecharPedido(cliente + i);
    }

    // Runs a whole session over the script; the espalhar calls it made, in order.
    std::vector<Espalhada> correr(ConexaoRoteirizada& conexao) {
        Observador obs;
        obs.conexao = &conexao;
        obs.cliente = cliente;
        observador = &obs;
        sessaoDoCliente(conexao, cliente, espalharDeTeste);
        observador = nullptr;
        return obs.chamadas;
    }

    // The checks every ended session must pass.
    void verificarFim(const ConexaoRoteirizada& c, const std::vector<Espalhada>& chamadas) {
        EXPECT_EQ(c.fechamentos, 1);
        EXPECT_FALSE(c.leuDepoisDeFechar);
        EXPECT_TRUE(c.aoFechar.travaLivre) << "fechar com a trava dos clientes tomada";
        EXPECT_FALSE(c.aoFechar.existe) << "a entrada apaga-se antes de fechar a conexão";
        EXPECT_LE(c.maiorPedido, 256u);
        ASSERT_FALSE(chamadas.empty());
        EXPECT_EQ(chamadas.back().fechamentos, 1) << "a última espalhada vem depois de fechar";
        EXPECT_FALSE(chamadas.back().entrada.existe);
        for (std::size_t i = 0; i < chamadas.size(); ++i) {
            EXPECT_TRUE(chamadas[i].entrada.travaLivre) << "espalhar " << i << " com a trava tomada";
            if (i + 1 < chamadas.size()) {
                EXPECT_EQ(chamadas[i].fechamentos, 0) << "espalhar " << i;
            }
        }
        EXPECT_FALSE(olhar(cliente).existe) << "a entrada sobreviveu à sessão";
    }

    static std::vector<std::string> cores(const std::vector<Espalhada>& chamadas) {
        std::vector<std::string> v;
        for (const auto& e : chamadas) v.push_back(e.cor);
        return v;
    }

    std::uint64_t cliente = 0;
};

// Every command of a read changes the table in its order; the read is spread once, after its
// last command, so what is spread is always the table after the last accepted command.
TEST_F(Sessao, CadaLeituraEspalhaUmaVezDepoisDoUltimoComando) {
    std::string trintaEDuas;  // 352 bytes, as one client's write: two reads of at most 256
    for (int i = 1; i <= 32; ++i) {
        char linha[16];
        std::snprintf(linha, sizeof linha, "cor 0000%02x\n", i);
        trintaEDuas += linha;
    }
    struct Caso {
        const char* nome;
        std::vector<Leitura> roteiro;
        std::vector<std::string> cores;  // at each spread, the last after the close
        int leituras;
    } casos[] = {
        {"cor e normal numa leitura", {{"cor ff8000\nnormal\n"}}, {"ausente", "ausente"}, 2},
        {"duas leituras de dois comandos", {{"cor 112233\ncor 445566\n"}, {"normal\ncor 778899\n"}},
         {"FF445566", "FF778899", "ausente"}, 3},
        {"leitura sem comando aceite", {{"cor 112233\n"}, {"xyz\nnormal \n"}}, {"FF112233", "ausente"}, 3},
        {"32 linhas numa escrita", {{trintaEDuas.substr(0, 256)}, {trintaEDuas.substr(256)}},
         {"FF000017", "FF000020", "ausente"}, 3},
    };
    for (auto& caso : casos) {
        ConexaoRoteirizada c(cliente, caso.roteiro);
        auto chamadas = correr(c);
        EXPECT_EQ(cores(chamadas), caso.cores) << caso.nome;
        EXPECT_EQ(c.leituras, caso.leituras) << caso.nome;
        verificarFim(c, chamadas);
        std::lock_guard<Trava> trava(travaDosClientes);
        EXPECT_EQ(ultimoCliente, cliente) << caso.nome << ": a cor da leitura faz do cliente o mais recente";
        ultimoCliente = 0;
    }
}

TEST_F(Sessao, LinhaEmTresLeiturasAceiteUmaVez) {
    ConexaoRoteirizada c(cliente, {{"cor 00"}, {"78"}, {"d7\n"}});
    auto chamadas = correr(c);
    EXPECT_EQ(cores(chamadas), (std::vector<std::string>{"FF0078D7", "ausente"}));
    EXPECT_EQ(c.leituras, 4);
    EXPECT_EQ(c.maiorPedido, 256u);
    verificarFim(c, chamadas);
}

TEST_F(Sessao, LigaEDesligaSemEscrever) {
    ConexaoRoteirizada c(cliente, {});
    auto chamadas = correr(c);
    EXPECT_TRUE(c.naPrimeiraLeitura.existe) << "a entrada abre-se antes da primeira leitura";
    EXPECT_FALSE(c.naPrimeiraLeitura.ativo);
    EXPECT_TRUE(c.naPrimeiraLeitura.travaLivre) << "a leitura bloqueia sem trava";
    EXPECT_EQ(c.leituras, 1);
    EXPECT_EQ(cores(chamadas), std::vector<std::string>{"ausente"});
    verificarFim(c, chamadas);
}

TEST_F(Sessao, LeituraFalhadaOuVaziaAcabaASessao) {
    const xaml::Color azul = rgb(0x0000FF);
    const std::uint64_t outro = cliente + 50;  // another client keeps its colour
    struct Caso {
        const char* nome;
        Leitura fim;
    } casos[] = {{"falha", {"", true}}, {"zero bytes", {"", false}}};
    for (const auto& caso : casos) {
        abrirPedido(outro);
        definirPedido(outro, azul, true);
        ConexaoRoteirizada c(cliente, {{"cor 112233\n"}, caso.fim, {"normal\n"}});
        auto chamadas = correr(c);
        EXPECT_EQ(cores(chamadas), (std::vector<std::string>{"FF112233", "FF0000FF"})) << caso.nome;
        EXPECT_EQ(c.leituras, 2) << caso.nome;
        verificarFim(c, chamadas);
        fecharPedido(outro);
    }
}

TEST_F(Sessao, FragmentoSemFimDeLinhaEDescartado) {
    std::vector<Leitura> roteiro;
    auto junk = [&](std::size_t n, char ch) {
        for (std::size_t i = 0; i < n; i += 256) roteiro.push_back({std::string(std::min<std::size_t>(256, n - i), ch)});
    };
    junk(4352, 'x');  // past 4096 after the 17th read: dropped, so the next line stands alone
    roteiro.push_back({"cor 0000ff\n"});
    junk(4096, 'y');  // exactly 4096 stays, and the colour line is its tail
    roteiro.push_back({"cor 00ff00\n"});
    junk(5000, 'z');
    roteiro.push_back({"\nnormal\n"});
    ConexaoRoteirizada c(cliente, roteiro);
    auto chamadas = correr(c);
    EXPECT_EQ(cores(chamadas), (std::vector<std::string>{"FF0000FF", "ausente", "ausente"}));
    verificarFim(c, chamadas);
}

TEST_F(Sessao, SemMemoriaNaoDeixaEntradaEFechaAConexao) {
    struct Caso {
        const char* nome;
        long permitidas;  // allocations the session may make before they fail
        int espalhadas;
        bool falhaCerta;  // past the entry, only the log line may allocate
    } casos[] = {
        {"a entrada não se cria", 0, 1, true},
        {"a entrada existe, o resto falha", 1, 2, false},
    };
    for (const auto& caso : casos) {
        espalhadasSemAlocar = 0;
        ConexaoRoteirizada c(cliente, {{"cor 123456\n"}});
        falhaDeMemoria::armar(caso.permitidas);
        sessaoDoCliente(c, cliente, espalharSoContando);
        long recusadas = falhaDeMemoria::recusadas();
        falhaDeMemoria::desarmar();
        if (caso.falhaCerta) {
            EXPECT_GE(recusadas, 1) << caso.nome << ": nenhuma alocação falhou";
        }
        EXPECT_EQ(c.fechamentos, 1) << caso.nome;
        EXPECT_FALSE(c.aoFechar.existe) << caso.nome;
        EXPECT_FALSE(olhar(cliente).existe) << caso.nome;
        EXPECT_EQ(espalhadasSemAlocar, caso.espalhadas) << caso.nome;
        EXPECT_EQ(textoDaCor(corEfetiva()), "ausente") << caso.nome;
    }
}

}  // namespace
