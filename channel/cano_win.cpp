#include "channel/cano.h"

#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "channel/linhas.h"
#include "channel/sessao.h"
#include "common/erro.h"
#include "common/handle_win.h"
#include "log/mensagens.h"
#include "log/registro.h"

namespace {

constexpr DWORD tamanhoDaLeitura = Pendentes::tamanhoDaLeitura;
constexpr DWORD pausaDeNovaTentativa = 2000;

// The places for sessions: the waiting instance holds one, and takes it to its session when
// a client connects; a session gives it back when it ends. Lives as long as the process,
// since sessions may end at any time. It also tells whether the server has an instance
// waiting, so that a session ends its own only once another exists: the name never has none.
class Vagas {
public:
    explicit Vagas(long n)
        : s_(CreateSemaphoreW(nullptr, n, n, nullptr)), espera_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!s_ || !espera_) throw std::bad_alloc();
    }
    void tomar() noexcept { WaitForSingleObject(s_.get(), INFINITE); }
    bool tentar() noexcept { return WaitForSingleObject(s_.get(), 0) == WAIT_OBJECT_0; }
    void devolver() noexcept { ReleaseSemaphore(s_.get(), 1, nullptr); }
    // The server's waiting instance: there is one, or there is none for now.
    void haEspera(bool ha) noexcept { ha ? SetEvent(espera_.get()) : ResetEvent(espera_.get()); }
    // Bounded: a server that cannot create an instance tries again only every 2 s.
    void esperarEspera() noexcept { WaitForSingleObject(espera_.get(), 2 * pausaDeNovaTentativa); }

private:
    Handle s_, espera_;
};

// A connected pipe instance as its session sees it, with its place. The session closes it at
// its end: the place goes back first, and the instance closes once the server has another one
// waiting. Whoever drops it unclosed (a session that could not start, on the server's own
// thread) closes it here without waiting.
class InstanciaDoCano final : public Conexao {
public:
    InstanciaDoCano(HandleDeArquivo h, Vagas& vagas) noexcept : h_(std::move(h)), vagas_(vagas) {}
    InstanciaDoCano(const InstanciaDoCano&) = delete;
    InstanciaDoCano& operator=(const InstanciaDoCano&) = delete;
    ~InstanciaDoCano() { fecharInstancia(); }

    bool ler(void* destino, std::size_t maximo, std::size_t& lidos) noexcept override {
        lidos = 0;
        if (!h_) return false;
        DWORD pedir = maximo < tamanhoDaLeitura ? static_cast<DWORD>(maximo) : tamanhoDaLeitura;
        DWORD n = 0;
        BOOL ok = ReadFile(h_.get(), destino, pedir, &n, nullptr);
        lidos = n;
        return ok != FALSE;
    }

    void fechar() noexcept override {
        devolver();
        if (!h_) return;
        vagas_.esperarEspera();
        fecharInstancia();
    }

    // The place, once.
    void devolver() noexcept {
        if (std::exchange(devolvida_, true)) return;
        vagas_.devolver();
    }

private:
    void fecharInstancia() noexcept {
        if (!h_) return;
        DisconnectNamedPipe(h_.get());
        h_.reset();
    }

    HandleDeArquivo h_;
    Vagas& vagas_;
    bool devolvida_ = false;
};

HANDLE criarInstancia(const std::wstring& nome, DWORD abertura) noexcept {
    return CreateNamedPipeW(nome.c_str(), abertura, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, 0, 4096, 0, nullptr);
}

void completar(cano::Ganchos& g) {
    if (!g.criar) g.criar = criarInstancia;
    if (!g.sessao) g.sessao = [](Conexao& c, std::uint64_t id) { sessaoDoCliente(c, id); };
    if (!g.lancar) g.lancar = [](std::function<void()> corpo) { std::thread(std::move(corpo)).detach(); };
    if (!g.conectar) g.conectar = [](HANDLE h) { return ConnectNamedPipe(h, nullptr); };
    if (g.limite < 1) g.limite = 1;
}

class Servidor {
public:
    Servidor(std::wstring nome, cano::Ganchos g, Vagas& vagas, bool& primeira)
        : nome_(std::move(nome)), g_(std::move(g)), vagas_(vagas), primeira_(primeira) {}

    [[noreturn]] void servir() {
        vagas_.tomar();
        HandleDeArquivo esperando = criar();
        for (;;) {
            vagas_.haEspera(true);
            if (!g_.conectar(esperando.get())) {
                const DWORD erro = GetLastError();
                if (erro != ERROR_PIPE_CONNECTED) {
                    // No client after all. The replacement comes first, so the name never has no instance.
                    HandleDeArquivo nova = tentarCriar();
                    if (!nova) vagas_.haEspera(false);
                    esperando.reset();
                    esperando = nova ? std::move(nova) : criar(true);
                    // A client that left before the wait is waited for again at once. Any other
                    // failure is logged and paced like a failed creation, so that a wait that keeps
                    // failing never spins; a client that opens the new instance meanwhile is found
                    // connected after the pause.
                    if (erro != ERROR_NO_DATA) {
                        vagas_.haEspera(true);  // an instance is there for a closing session's client
                        fronteira([&] { registrar(mensagens::connectNamedPipeFalhou, static_cast<unsigned long>(erro)); },
                                  [](const ErroHost*) noexcept {});
                        Sleep(pausaDeNovaTentativa);
                    }
                    continue;
                }
            }
            // The next instance is made before the handoff, so a client arriving meanwhile finds
            // the pipe busy at worst, never missing. At the limit there is none until a session
            // ends, and the session keeps its own until this loop has made the next.
            HandleDeArquivo proxima;
            const bool temVaga = vagas_.tentar();
            if (temVaga) proxima = tentarCriar();
            if (!proxima) vagas_.haEspera(false);
            entregar(std::move(esperando));
            if (!temVaga) vagas_.tomar();
            esperando = proxima ? std::move(proxima) : criar(temVaga);
        }
    }

private:
    // One creation; a failure is logged and answers no handle. The first instance is created
    // as the first of its name, so that another process that took the name before is seen
    // (where the system enforces it): that is logged, and the server goes on beside it.
    HandleDeArquivo tentarCriar() noexcept {
        HandleDeArquivo h;
        if (primeira_) {
            h.reset(g_.criar(nome_, PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE));
            if (!h && GetLastError() == ERROR_ACCESS_DENIED) {
                primeira_ = false;
                fronteira([&] { registrar(mensagens::canoJaExistia, nome_); }, [](const ErroHost*) noexcept {});
            }
        }
        if (!primeira_) h.reset(g_.criar(nome_, PIPE_ACCESS_INBOUND));
        if (h) primeira_ = false;
        if (!h) {
            DWORD erro = GetLastError();
            fronteira([&] { registrar(mensagens::createNamedPipeFalhou, static_cast<unsigned long>(erro)); },
                      [](const ErroHost*) noexcept {});
            return h;
        }
        if (g_.depoisDeCriar) g_.depoisDeCriar();
        return h;
    }

    // Creates, trying again every 2 s until it succeeds; `jaFalhou`: a first try just failed.
    HandleDeArquivo criar(bool jaFalhou = false) noexcept {
        for (;;) {
            if (jaFalhou) Sleep(pausaDeNovaTentativa);
            if (HandleDeArquivo h = tentarCriar()) return h;
            jaFalhou = true;
        }
    }

    // Hands a connected instance, with the next id, to a session on a thread of its own, which
    // gives its place back when it ends. The id is spent whether or not the session starts; a
    // session that cannot start closes the instance here (the client sees its end).
    void entregar(HandleDeArquivo h) noexcept {
        const std::uint64_t id = proximo_++;
        std::unique_ptr<InstanciaDoCano> instancia;
        try {
            instancia = std::make_unique<InstanciaDoCano>(std::move(h), vagas_);
            InstanciaDoCano* p = instancia.get();
            std::function<void()> corpo = [p, id, sessao = g_.sessao]() noexcept {
                std::unique_ptr<InstanciaDoCano> dona(p);
                fronteira([&] { sessao(*dona, id); }, [](const ErroHost*) noexcept {});
                dona->fechar();
            };
            g_.lancar(std::move(corpo));
            // The thread owns the instance now (it may have finished with it already).
            (void)instancia.release();
        } catch (...) {
            if (instancia) instancia->devolver();
            else vagas_.devolver();
        }
    }

    const std::wstring nome_;
    cano::Ganchos g_;
    Vagas& vagas_;
    bool& primeira_;  // no instance of ours was made yet
    std::uint64_t proximo_ = 1;
};

}  // namespace

std::wstring nomeDoCano() {
    DWORD sessao = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &sessao);
    return L"\\\\.\\pipe\\ulo-barra-v1-" + std::to_wstring(sessao);
}

namespace cano {

[[noreturn]] void servir(std::wstring nome, Ganchos ganchos) {
    Vagas* vagas = nullptr;
    for (;;) {
        try {
            completar(ganchos);
            // Never destroyed: sessions give their places back for as long as the process lives.
            vagas = new Vagas(ganchos.limite);
            break;
        } catch (...) {
            Sleep(pausaDeNovaTentativa);
        }
    }
    // Once, whatever follows: the line names the pipe, it does not report a creation.
    fronteira([&] { registrar(mensagens::canoAberto, nome); }, [](const ErroHost*) noexcept {});
    bool primeira = true;
    for (;;) {
        try {
            Servidor(nome, ganchos, *vagas, primeira).servir();
        } catch (...) {
            // Memory ran out copying the hooks; let it recover.
            Sleep(pausaDeNovaTentativa);
        }
    }
}

}  // namespace cano

[[noreturn]] void servidorDoCano() {
    std::wstring nome;
    for (;;) {
        try {
            nome = nomeDoCano();
            break;
        } catch (...) {
            Sleep(pausaDeNovaTentativa);
        }
    }
    cano::servir(std::move(nome), {});
}
