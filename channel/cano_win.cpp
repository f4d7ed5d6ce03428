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
}

// One instance: created, waited on, handed to a session. `proximo` counts every id handed
// out, including one whose session thread could not be started, so no id is seen twice.
void umaInstancia(const std::wstring& nome, const cano::Ganchos& g, std::uint64_t& proximo) {
    HandleDeArquivo h = criarInstancia(nome);
    if (!h) {
        DWORD erro = GetLastError();
        registrar(mensagens::createNamedPipeFalhou, static_cast<unsigned long>(erro));
        Sleep(pausaDeNovaTentativa);
        return;
    }
    if (g.depoisDeCriar) g.depoisDeCriar();
    if (!ConnectNamedPipe(h.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;

    auto instancia = std::make_unique<InstanciaDoCano>(std::move(h));
    const std::uint64_t id = proximo++;
    InstanciaDoCano* p = instancia.get();
    std::function<void()> corpo = [p, id, sessao = g.sessao]() noexcept {
        std::unique_ptr<InstanciaDoCano> dona(p);
        fronteira([&] { sessao(*dona, id); }, [](const ErroHost*) noexcept {});
    };
    try {
        g.lancar(std::move(corpo));
    } catch (const std::system_error&) {
        return;  // no session: the instance is disconnected and closed here, the client sees its end
    }
    // The thread owns the instance now (it may have finished with it already).
    (void)instancia.release();
}

}  // namespace

std::wstring nomeDoCano() {
    DWORD sessao = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &sessao);
    return L"\\\\.\\pipe\\ulo-barra-v1-" + std::to_wstring(sessao);
}

namespace cano {

[[noreturn]] void servir(std::wstring nome, Ganchos ganchos) {
    for (;;) {
        try {
            completar(ganchos);
            break;
        } catch (...) {
            Sleep(pausaDeNovaTentativa);
        }
    }
    // Once, whatever follows: the line names the pipe, it does not report a creation.
    fronteira([&] { registrar(mensagens::canoAberto, nome); }, [](const ErroHost*) noexcept {});
    std::uint64_t proximo = 1;
    for (;;) {
        try {
            umaInstancia(nome, ganchos, proximo);
        } catch (...) {
            // Memory ran out somewhere in the turn; what it held is closed. Let it recover.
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
