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

// A connected pipe instance as its session sees it. The session closes it at its end;
// whoever drops it unclosed (a session that could not start) closes it here.
class InstanciaDoCano final : public Conexao {
public:
    explicit InstanciaDoCano(HandleDeArquivo h) noexcept : h_(std::move(h)) {}
    InstanciaDoCano(const InstanciaDoCano&) = delete;
    InstanciaDoCano& operator=(const InstanciaDoCano&) = delete;
    ~InstanciaDoCano() { fechar(); }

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
        if (!h_) return;
        DisconnectNamedPipe(h_.get());
        h_.reset();
    }

private:
    HandleDeArquivo h_;
};

HandleDeArquivo criarInstancia(const std::wstring& nome) noexcept {
    return HandleDeArquivo(CreateNamedPipeW(nome.c_str(), PIPE_ACCESS_INBOUND,
                                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                            PIPE_UNLIMITED_INSTANCES, 0, 4096, 0, nullptr));
}

void completar(cano::Ganchos& g) {
    if (!g.sessao) g.sessao = [](Conexao& c, std::uint64_t id) { sessaoDoCliente(c, id); };
    if (!g.lancar) g.lancar = [](std::function<void()> corpo) { std::thread(std::move(corpo)).detach(); };
    if (!g.conectar) g.conectar = [](HANDLE h) { return ConnectNamedPipe(h, nullptr); };
    if (g.limite < 1) g.limite = 1;
}

// The places for sessions: the waiting instance holds one, and takes it to its session when
// a client connects; a session gives it back when it ends. Lives as long as the process,
// since sessions may end at any time.
class Vagas {
public:
    explicit Vagas(long n) : s_(CreateSemaphoreW(nullptr, n, n, nullptr)) {
        if (!s_) throw std::bad_alloc();
    }
    void tomar() noexcept { WaitForSingleObject(s_.get(), INFINITE); }
    bool tentar() noexcept { return WaitForSingleObject(s_.get(), 0) == WAIT_OBJECT_0; }
    void devolver() noexcept { ReleaseSemaphore(s_.get(), 1, nullptr); }

private:
    Handle s_;
};

class Servidor {
public:
    Servidor(std::wstring nome, cano::Ganchos g, Vagas& vagas) : nome_(std::move(nome)), g_(std::move(g)), vagas_(vagas) {}

    [[noreturn]] void servir() {
        vagas_.tomar();
        HandleDeArquivo esperando = criar();
        for (;;) {
            if (!g_.conectar(esperando.get())) {
                const DWORD erro = GetLastError();
                if (erro != ERROR_PIPE_CONNECTED) {
                    // No client after all. The replacement comes first, so the name never has no instance.
                    HandleDeArquivo nova = tentarCriar();
                    esperando.reset();
                    esperando = nova ? std::move(nova) : criar(true);
                    // A client that left before the wait is waited for again at once. Any other
                    // failure is logged and paced like a failed creation, so that a wait that keeps
                    // failing never spins; a client that opens the new instance meanwhile is found
                    // connected after the pause.
                    if (erro != ERROR_NO_DATA) {
                        fronteira([&] { registrar(mensagens::connectNamedPipeFalhou, static_cast<unsigned long>(erro)); },
                                  [](const ErroHost*) noexcept {});
                        Sleep(pausaDeNovaTentativa);
                    }
                    continue;
                }
            }
            // The next instance is made before the handoff, so a client arriving meanwhile finds
            // the pipe busy at worst, never missing. At the limit there is none until a session ends.
            HandleDeArquivo proxima;
            const bool temVaga = vagas_.tentar();
            if (temVaga) proxima = tentarCriar();
            entregar(std::move(esperando));
            if (!temVaga) vagas_.tomar();
            esperando = proxima ? std::move(proxima) : criar(temVaga);
        }
    }

private:
    // One creation; a failure is logged and answers no handle.
    HandleDeArquivo tentarCriar() noexcept {
        HandleDeArquivo h = criarInstancia(nome_);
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
        try {
            auto instancia = std::make_unique<InstanciaDoCano>(std::move(h));
            InstanciaDoCano* p = instancia.get();
            Vagas* vagas = &vagas_;
            std::function<void()> corpo = [p, id, vagas, sessao = g_.sessao]() noexcept {
                {
                    std::unique_ptr<InstanciaDoCano> dona(p);
                    fronteira([&] { sessao(*dona, id); }, [](const ErroHost*) noexcept {});
                }
                vagas->devolver();
            };
            g_.lancar(std::move(corpo));
            // The thread owns the instance now (it may have finished with it already).
            (void)instancia.release();
        } catch (...) {
            vagas_.devolver();
        }
    }

    const std::wstring nome_;
    cano::Ganchos g_;
    Vagas& vagas_;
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
    for (;;) {
        try {
            Servidor(nome, ganchos, *vagas).servir();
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
