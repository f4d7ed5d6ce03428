// The pipe server loop on a pipe name of each test's own, with the session replaced by a
// recorder, so ids, refused threads and failing creations can be watched.
#include <gtest/gtest.h>

#include <condition_variable>
#include <atomic>
#include <map>
#include <new>
#include <mutex>
#include <system_error>
#include <thread>

#include "channel/cano.h"
#include "channel/sessao.h"
#include "tests/dll/ajuda_win.h"

using namespace std::chrono_literals;

namespace {

// What the sessions saw: ids in the order of their start, and the bytes of each.
struct Gravador {
    std::mutex trava;
    std::vector<std::uint64_t> ids;
    std::map<std::uint64_t, std::string> bytes;
    std::map<std::uint64_t, bool> terminou;

    void sessao(Conexao& c, std::uint64_t id) {
        {
            std::lock_guard<std::mutex> g(trava);
            ids.push_back(id);
        }
        char buf[256];
        std::size_t n = 99;
        while (c.ler(buf, sizeof buf, n) && n > 0) {
            std::lock_guard<std::mutex> g(trava);
            bytes[id].append(buf, n);
        }
        c.fechar();
        std::lock_guard<std::mutex> g(trava);
        terminou[id] = true;
    }
    std::vector<std::uint64_t> copia() {
        std::lock_guard<std::mutex> g(trava);
        return ids;
    }
    std::string de(std::uint64_t id) {
        std::lock_guard<std::mutex> g(trava);
        return bytes[id];
    }
    bool acabou(std::uint64_t id) {
        std::lock_guard<std::mutex> g(trava);
        return terminou[id];
    }
};

void iniciarServidor(const std::wstring& nome, cano::Ganchos g) {
    std::thread([nome, g] { cano::servir(nome, g); }).detach();
}

// The server end has gone: writes fail from now on.
bool servidorFechou(HANDLE h) {
    return ajuda::esperarAte([&] { return !ajuda::escrever(h, "x"); });
}

// The log lines that begin with the message's fixed part are each `mensagem` and come 2 s apart
// at least (the log's time of day, to the millisecond).
void esperarEntreAsLinhas(const std::wstring& mensagem) {
    const std::wstring inicio = mensagem.substr(0, mensagem.find(L':') + 2);
    auto linhas = ajuda::linhasDoRegistro();
    auto mensagens = ajuda::mensagensDoRegistro();
    std::vector<int> instantes;  // milliseconds of the day of each line
    for (std::size_t i = 0; i < linhas.size() && i < mensagens.size(); ++i) {
        if (mensagens[i].compare(0, inicio.size(), inicio) != 0) continue;
        EXPECT_EQ(mensagens[i], mensagem);
        int h = 0, m = 0, s = 0, ms = 0;
        ASSERT_EQ(swscanf(linhas[i].c_str() + 6, L"%d:%d:%d.%d", &h, &m, &s, &ms), 4) << linhas[i];
        instantes.push_back(((h * 60 + m) * 60 + s) * 1000 + ms);
    }
    ASSERT_GE(instantes.size(), 2u);
    for (std::size_t i = 1; i < instantes.size(); ++i) {
        int intervalo = (instantes[i] - instantes[i - 1] + 86400000) % 86400000;
        EXPECT_GE(intervalo, 1990) << "entre as linhas " << i << " e " << i + 1;
    }
}

}  // namespace

// A client that opens the instance and leaves before the wait costs no id; one that opens
// it before the wait and stays is accepted (ERROR_PIPE_CONNECTED) as id 1; later ones follow.
TEST(Cano, IdsContamAsConexoesAceitasEmOrdem) {
    const std::wstring nome = ajuda::canoUnico(L"ids");
    auto gravador = std::make_shared<Gravador>();
    auto criadas = std::make_shared<int>(0);
    auto adiantado = std::make_shared<HandleDeArquivo>();
    cano::Ganchos g;
    g.sessao = [gravador](Conexao& c, std::uint64_t id) { gravador->sessao(c, id); };
    g.depoisDeCriar = [nome, criadas, adiantado] {
        ++*criadas;
        if (*criadas == 1) {
            HandleDeArquivo fugaz(CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            EXPECT_TRUE(fugaz.valido()) << "erro " << GetLastError();
        } else if (*criadas == 2) {
            adiantado->reset(CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            EXPECT_TRUE(adiantado->valido()) << "erro " << GetLastError();
            EXPECT_TRUE(ajuda::escrever(adiantado->get(), "cedo"));
        }
    };
    iniciarServidor(nome, g);

    ASSERT_TRUE(ajuda::esperarAte([&] { return gravador->copia().size() == 1; })) << "ids: " << gravador->copia().size();
    EXPECT_TRUE(ajuda::esperarAte([&] { return gravador->de(1) == "cedo"; })) << "bytes de 1: " << gravador->de(1);
    for (std::uint64_t esperado = 2; esperado <= 3; ++esperado) {
        HandleDeArquivo c = ajuda::abrirCliente(nome);
        ASSERT_TRUE(c.valido()) << "erro " << GetLastError();
        ASSERT_TRUE(ajuda::esperarAte([&] { return gravador->copia().size() == esperado; }));
        ASSERT_TRUE(ajuda::escrever(c.get(), "cliente " + std::to_string(esperado)));
        ASSERT_TRUE(ajuda::esperarAte([&] { return gravador->de(esperado).size() == 9; })) << gravador->de(esperado);
        c.reset();
        EXPECT_TRUE(ajuda::esperarAte([&] { return gravador->acabou(esperado); }));
    }
    EXPECT_EQ(gravador->copia(), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(gravador->de(2), "cliente 2");
    EXPECT_EQ(gravador->de(3), "cliente 3");
    adiantado->reset();
    EXPECT_TRUE(ajuda::esperarAte([&] { return gravador->acabou(1); }));
}

// A session thread that cannot be started, or memory that runs out while handing over:
// the client is cut off, its id is spent, and the next client is served with the next id.
class SessaoQueNaoNasce : public ::testing::TestWithParam<bool> {};

TEST_P(SessaoQueNaoNasce, FechaAInstanciaEGastaOId) {
    const bool semMemoria = GetParam();
    const std::wstring nome = ajuda::canoUnico(semMemoria ? L"memoria" : L"thread");
    auto gravador = std::make_shared<Gravador>();
    auto lancadas = std::make_shared<std::atomic<int>>(0);
    cano::Ganchos g;
    g.sessao = [gravador](Conexao& c, std::uint64_t id) { gravador->sessao(c, id); };
    g.lancar = [lancadas, semMemoria](std::function<void()> corpo) {
        if (++*lancadas == 2) {
            if (semMemoria) throw std::bad_alloc();
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        std::thread(std::move(corpo)).detach();
    };
    iniciarServidor(nome, g);

    HandleDeArquivo primeiro = ajuda::abrirCliente(nome);
    ASSERT_TRUE(primeiro.valido()) << "erro " << GetLastError();
    ASSERT_TRUE(ajuda::esperarAte([&] { return gravador->copia().size() == 1; }));

    HandleDeArquivo recusado = ajuda::abrirCliente(nome);
    ASSERT_TRUE(recusado.valido()) << "erro " << GetLastError();
    EXPECT_TRUE(servidorFechou(recusado.get()));
    DWORD erro = GetLastError();
    EXPECT_TRUE(erro == ERROR_NO_DATA || erro == ERROR_PIPE_NOT_CONNECTED || erro == ERROR_BROKEN_PIPE) << "erro " << erro;

    HandleDeArquivo terceiro = ajuda::abrirCliente(nome);
    ASSERT_TRUE(terceiro.valido()) << "erro " << GetLastError();
    ASSERT_TRUE(ajuda::esperarAte([&] { return gravador->copia().size() == 2; }));
    EXPECT_EQ(gravador->copia(), (std::vector<std::uint64_t>{1, 3}));
    ASSERT_TRUE(ajuda::escrever(terceiro.get(), "ok"));
    EXPECT_TRUE(ajuda::esperarAte([&] { return gravador->de(3) == "ok"; })) << gravador->de(3);
    EXPECT_EQ(lancadas->load(), 3);
}

INSTANTIATE_TEST_SUITE_P(Cano, SessaoQueNaoNasce, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "SemMemoria" : "ThreadRecusada"; });

// The instance's own read gives at most 256 bytes at a time and reports the client's end;
// fechar leaves the client with a pipe whose server has gone.
TEST(Cano, ConexaoLeNoMaximo256BytesEFecharDesliga) {
    const std::wstring nome = ajuda::canoUnico(L"leitura");
    struct Estado {
        std::mutex trava;
        std::vector<std::size_t> leituras;
        bool fim = false;
        bool ultimaOk = false;
    };
    auto e = std::make_shared<Estado>();
    auto continuar = std::make_shared<HandleDeArquivo>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    cano::Ganchos g;
    g.sessao = [e, continuar](Conexao& c, std::uint64_t) {
        char buf[1000];
        for (int i = 0; i < 2; ++i) {
            std::size_t n = 12345;
            bool ok = c.ler(buf, sizeof buf, n);
            std::lock_guard<std::mutex> l(e->trava);
            if (ok) e->leituras.push_back(n);
        }
        WaitForSingleObject(continuar->get(), 10000);
        c.fechar();
        std::lock_guard<std::mutex> l(e->trava);
        e->fim = true;
    };
    iniciarServidor(nome, g);

    HandleDeArquivo c = ajuda::abrirCliente(nome);
    ASSERT_TRUE(c.valido());
    ASSERT_TRUE(ajuda::escrever(c.get(), std::string(300, 'a')));
    ASSERT_TRUE(ajuda::esperarAte([&] {
        std::lock_guard<std::mutex> l(e->trava);
        return e->leituras.size() == 2;
    }));
    {
        std::lock_guard<std::mutex> l(e->trava);
        EXPECT_EQ(e->leituras, (std::vector<std::size_t>{256, 44}));
    }
    SetEvent(continuar->get());
    ASSERT_TRUE(ajuda::esperarAte([&] {
        std::lock_guard<std::mutex> l(e->trava);
        return e->fim;
    }));
    EXPECT_FALSE(ajuda::escrever(c.get(), "depois"));
}

// A creation that fails for real (the name is taken with a maximum of one instance):
// one "CreateNamedPipe falhou: 231" line per attempt, 2 s apart, and service once it is free.
TEST(CanoComRegistro, CriacaoQueFalhaEReTentadaACada2s) {
    ASSERT_TRUE(ajuda::prepararRegistro());
    const std::wstring nome = ajuda::canoUnico(L"ocupado");
    HandleDeArquivo posseiro(CreateNamedPipeW(nome.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr));
    ASSERT_TRUE(posseiro.valido()) << "erro " << GetLastError();

    auto gravador = std::make_shared<Gravador>();
    cano::Ganchos g;
    g.sessao = [gravador](Conexao& c, std::uint64_t id) { gravador->sessao(c, id); };
    iniciarServidor(nome, g);

    const std::wstring falhou = L"CreateNamedPipe falhou: ";
    ASSERT_TRUE(ajuda::esperarAte([&] { return ajuda::contar(ajuda::mensagensDoRegistro(), falhou) >= 2; }, 15s));
    posseiro.reset();

    HandleDeArquivo c = ajuda::abrirCliente(nome, 15000);
    ASSERT_TRUE(c.valido()) << "erro " << GetLastError();
    ASSERT_TRUE(ajuda::esperarAte([&] { return gravador->copia().size() == 1; }));
    EXPECT_EQ(gravador->copia(), (std::vector<std::uint64_t>{1}));

    auto mensagens = ajuda::mensagensDoRegistro();
    ASSERT_FALSE(mensagens.empty());
    EXPECT_EQ(mensagens.front(), L"cano aberto: " + nome);
    EXPECT_EQ(ajuda::contar(mensagens, L"cano aberto: "), 1);
    esperarEntreAsLinhas(falhou + L"231");
}

// A wait for a client that fails at once, again and again (the failure injected in place of
// ConnectNamedPipe): each failure writes "ConnectNamedPipe falhou: 6" and waits 2 s, so the loop
// never spins; a client that comes meanwhile is served once the wait works again.
TEST(CanoComRegistro, EsperaQueFalhaNaHoraEPausadaEDepoisServe) {
    ASSERT_TRUE(ajuda::prepararRegistro());
    const std::wstring nome = ajuda::canoUnico(L"espera");
    constexpr int falhas = 3;
    auto tentativas = std::make_shared<std::atomic<int>>(0);
    auto gravador = std::make_shared<Gravador>();
    cano::Ganchos g;
    g.sessao = [gravador](Conexao& c, std::uint64_t id) { gravador->sessao(c, id); };
    g.conectar = [tentativas](HANDLE h) -> BOOL {
        if (tentativas->fetch_add(1) < falhas) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        return ConnectNamedPipe(h, nullptr);
    };
    iniciarServidor(nome, g);

    const std::wstring falhou = L"ConnectNamedPipe falhou: ";
    // The client comes during the last pause, when the injected failures are spent.
    ASSERT_TRUE(ajuda::esperarAte([&] { return ajuda::contar(ajuda::mensagensDoRegistro(), falhou) >= falhas; }, 15s))
        << "tentativas: " << tentativas->load();
    HandleDeArquivo c = ajuda::abrirCliente(nome, 15000);
    ASSERT_TRUE(c.valido()) << "erro " << GetLastError();
    ASSERT_TRUE(ajuda::esperarAte([&] { return gravador->copia().size() == 1; }));
    EXPECT_EQ(gravador->copia(), (std::vector<std::uint64_t>{1}));
    // One wait per failure, the one that served, and perhaps the wait for the next client.
    EXPECT_LE(falhas + 1, tentativas->load());
    EXPECT_GE(falhas + 2, tentativas->load());
    EXPECT_EQ(falhas, ajuda::contar(ajuda::mensagensDoRegistro(), falhou));
    esperarEntreAsLinhas(falhou + L"6");
}

// Another process created the name first: where the system refuses a first instance then
// (Windows does; Wine lets it through, so the refusal is played here), the component logs it
// once and serves beside it.
TEST(CanoComRegistro, NomeQueOutroCriouPrimeiroERegistadoEOServicoSegue) {
    ASSERT_TRUE(ajuda::prepararRegistro());
    const std::wstring nome = ajuda::canoUnico(L"primeiro");
    auto aberturas = std::make_shared<std::vector<unsigned long>>();
    auto trava = std::make_shared<std::mutex>();
    auto gravador = std::make_shared<Gravador>();
    cano::Ganchos g;
    g.sessao = [gravador](Conexao& c, std::uint64_t id) { gravador->sessao(c, id); };
    g.criar = [aberturas, trava](const std::wstring& n, unsigned long abertura) -> void* {
        {
            std::lock_guard<std::mutex> l(*trava);
            aberturas->push_back(abertura);
        }
        if (abertura & FILE_FLAG_FIRST_PIPE_INSTANCE) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        return CreateNamedPipeW(n.c_str(), abertura, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                0, 4096, 0, nullptr);
    };
    iniciarServidor(nome, g);

    HandleDeArquivo c = ajuda::abrirCliente(nome, 15000);
    ASSERT_TRUE(c.valido()) << "erro " << GetLastError();
    ASSERT_TRUE(ajuda::escrever(c.get(), "ola"));
    EXPECT_TRUE(ajuda::esperarAte([&] { return gravador->de(1) == "ola"; })) << gravador->de(1);
    c.reset();
    HandleDeArquivo d = ajuda::abrirCliente(nome, 15000);
    ASSERT_TRUE(d.valido()) << "erro " << GetLastError();
    d.reset();
    ASSERT_TRUE(ajuda::esperarAte([&] { return gravador->copia().size() == 2; }));

    const std::wstring linha = nome + L" j\u00e1 existia: outro processo criou-o primeiro";
    EXPECT_TRUE(ajuda::esperarAte([&] { return ajuda::contar(ajuda::mensagensDoRegistro(), L"cano " + linha) == 1; }));
    EXPECT_EQ(0, ajuda::contar(ajuda::mensagensDoRegistro(), L"CreateNamedPipe falhou: "));
    std::lock_guard<std::mutex> l(*trava);
    ASSERT_GE(aberturas->size(), 3u);
    EXPECT_EQ(static_cast<unsigned long>(PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE), aberturas->front());
    for (std::size_t i = 1; i < aberturas->size(); ++i)
        EXPECT_EQ(static_cast<unsigned long>(PIPE_ACCESS_INBOUND), (*aberturas)[i]) << "criação " << i + 1;
}

TEST(Cano, NomeDaSessaoDeLogon) {
    DWORD sessao = 0xDEADBEEF;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &sessao));
    EXPECT_EQ(nomeDoCano(), L"\\\\.\\pipe\\ulo-barra-v1-" + std::to_wstring(sessao));
}

// At the limit of sessions no instance waits: the next client finds the pipe busy (never
// missing) and waits; once a session ends it is served, with the next id.
TEST(Cano, NoLimiteDeSessoesOProximoEsperaEDepoisEServido) {
    const std::wstring nome = ajuda::canoUnico(L"limite");
    auto gravador = std::make_shared<Gravador>();
    auto vivas = std::make_shared<std::atomic<int>>(0);
    auto maximo = std::make_shared<std::atomic<int>>(0);
    cano::Ganchos g;
    g.limite = 3;
    g.sessao = [gravador, vivas, maximo](Conexao& c, std::uint64_t id) {
        int agora = ++*vivas;
        for (int m = maximo->load(); agora > m && !maximo->compare_exchange_weak(m, agora);) {
        }
        gravador->sessao(c, id);
        --*vivas;
    };
    iniciarServidor(nome, g);

    std::vector<HandleDeArquivo> dentro;
    for (std::size_t i = 1; i <= 3; ++i) {
        dentro.push_back(ajuda::abrirCliente(nome));
        ASSERT_TRUE(dentro.back().valido()) << "cliente " << i << ": erro " << GetLastError();
        ASSERT_TRUE(ajuda::esperarAte([&] { return gravador->copia().size() == i; }));
    }
    Sleep(100);  // time enough for a fourth instance, were one made
    SetLastError(0xdeadbeef);
    HandleDeArquivo quarto(CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(quarto.valido());
    EXPECT_EQ(DWORD(ERROR_PIPE_BUSY), GetLastError());
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WaitNamedPipeW(nome.c_str(), 200));
    EXPECT_EQ(DWORD(ERROR_SEM_TIMEOUT), GetLastError());

    dentro.front().reset();  // one session ends
    ASSERT_TRUE(ajuda::esperarAte([&] { return gravador->acabou(1); }));
    quarto = ajuda::abrirCliente(nome, 5000);
    ASSERT_TRUE(quarto.valido()) << "erro " << GetLastError();
    ASSERT_TRUE(ajuda::escrever(quarto.get(), "quarto"));
    EXPECT_TRUE(ajuda::esperarAte([&] { return gravador->de(4) == "quarto"; })) << gravador->de(4);
    EXPECT_EQ(gravador->copia(), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(3, maximo->load());
}
