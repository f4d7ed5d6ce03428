// ulo-cor: asks the taskbar component of this logon session for a colour and holds it.
// The component withdraws a client's request when its connection ends, so the tool keeps
// the connection open for as long as the colour should hold.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/handle_win.h"
#include "programs/comum/sistema_win.h"
#include "programs/ulo-cor/comando.h"

namespace {

using namespace ulocor;
using comum::larga;

// Set by Ctrl-C, Ctrl-Break or the console closing; the main thread then leaves, and
// closing the pipe withdraws the request.
HANDLE eventoParar = nullptr;
// Set when standard input ends (or, with -, when all of it has been forwarded).
HANDLE eventoFimDaEntrada = nullptr;

// The handler's thread is parked, not returned: under Wine a thread that ends on its own
// while the process exits races the exit, and the process can die with 137 instead of its
// code. A thread blocked in a wait is ended cleanly by the exit.
BOOL WINAPI aoControle(DWORD) {
    SetEvent(eventoParar);
    Sleep(INFINITE);
    return TRUE;
}

void mensagem(const std::string& texto) {
    std::fprintf(stderr, "ulo-cor: %s\n", texto.c_str());
    std::fflush(stderr);
}

// How long an absent pipe is retried before nobody is said to listen, and the pause between tries.
constexpr ULONGLONG prazoSemCanoMs = 1000;
constexpr DWORD pausaSemCanoMs = 10;
// The reader's own end, once it has signalled it.
constexpr DWORD prazoFimDoLeitorMs = 5000;

class Cano {
public:
    // Opens the pipe for writing; on failure says why and gives false.
    bool abrir(const std::string& nome) {
        const std::wstring w = larga(nome);
        const DWORD prazoMs = 5000;
        const ULONGLONG inicio = GetTickCount64();
        const ULONGLONG limite = inicio + prazoMs;
        for (;;) {
            h_ = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h_ != INVALID_HANDLE_VALUE) return true;
            const DWORD erro = GetLastError();
            // A server between two instances has none for a moment: the same answer as no
            // server at all. Only an absence that lasts means nobody listens.
            if (erro == ERROR_FILE_NOT_FOUND && GetTickCount64() - inicio < prazoSemCanoMs) {
                Sleep(pausaSemCanoMs);
                continue;
            }
            if (erro == ERROR_FILE_NOT_FOUND) {
                mensagem("nenhum componente está à escuta em " + nome +
                         " (a barra de tarefas não tem o componente carregado nesta sessão)");
                return false;
            }
            if (erro != ERROR_PIPE_BUSY) {
                mensagem("não consegui abrir " + nome + " (erro " + std::to_string(erro) + ")");
                return false;
            }
            const ULONGLONG agora = GetTickCount64();
            if (agora >= limite) {
                mensagem("todas as instâncias de " + nome + " continuam ocupadas após " +
                         std::to_string(prazoMs / 1000) + " s");
                return false;
            }
            // A free instance may appear and be taken by someone else before our open:
            // then we are told busy again and wait for what is left of the time.
            WaitNamedPipeW(w.c_str(), static_cast<DWORD>(limite - agora));
        }
    }
    bool escrever(const std::string& linha) {
        DWORD escritos = 0;
        if (!WriteFile(h_, linha.data(), static_cast<DWORD>(linha.size()), &escritos, nullptr) ||
            escritos != linha.size()) {
            mensagem("o componente fechou a ligação (erro " + std::to_string(GetLastError()) + ")");
            return false;
        }
        return true;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

struct Leitura {
    Cano* cano;
    bool encaminhar;  // -: forward the lines; otherwise only watch for the end
    volatile LONG falhou = 0;
};

DWORD WINAPI lerEntrada(void* p) {
    auto* l = static_cast<Leitura*>(p);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    Cortador cortador;
    auto tratar = [&](const std::string& linha) {
        const LinhaValidada v = validarLinha(linha);
        if (v.enviar) {
            if (!l->cano->escrever(*v.enviar)) {
                InterlockedExchange(&l->falhou, 1);
                return false;
            }
        } else if (!v.vazia) {
            mensagem(v.erro + " — não enviada");
        }
        return true;
    };
    char buf[512];
    bool continuar = true;
    while (continuar && in != nullptr && in != INVALID_HANDLE_VALUE) {
        DWORD lidos = 0;
        if (!ReadFile(in, buf, sizeof buf, &lidos, nullptr) || lidos == 0) break;
        if (!l->encaminhar) continue;
        cortador.acrescentar(buf, lidos);
        while (continuar) {
            auto linha = cortador.proxima();
            if (!linha) break;
            continuar = tratar(*linha);
        }
    }
    if (continuar && l->encaminhar)
        if (auto ultima = cortador.resto()) tratar(*ultima);
    SetEvent(eventoFimDaEntrada);
    return 0;
}

int principal(const Pedido& p) {
    std::string nome = p.cano;
    if (nome.empty()) {
        DWORD sessao = 0;
        ProcessIdToSessionId(GetCurrentProcessId(), &sessao);
        nome = nomeDoCano(sessao);
    }
    // Never destroyed: the input thread may still use them while the process exits,
    // and the exit closes the pipe.
    auto& cano = *new Cano;
    if (!cano.abrir(nome)) return saidaCano;
    if (p.modo == Modo::Linha && !cano.escrever(p.linha)) return saidaCano;

    eventoParar = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    eventoFimDaEntrada = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(aoControle, TRUE);

    // In the one-command forms with --espera the hold is timed, and standard input
    // (often /dev/null in scripts) is not watched.
    auto& leitura = *new Leitura{&cano, p.modo == Modo::Entrada};
    Handle leitor;
    const bool vigiarEntrada = p.modo == Modo::Entrada || !p.espera;
    if (vigiarEntrada) {
        leitor.reset(CreateThread(nullptr, 0, lerEntrada, &leitura, 0, nullptr));
        if (!leitor) {
            mensagem("não consegui criar a thread de leitura");
            return saidaCano;
        }
    }

    // INFINITE is reserved for no --espera; anything longer holds for about 49 days.
    const DWORD espera =
        p.espera ? static_cast<DWORD>(std::min(*p.espera * 1000.0 + 0.5, double(INFINITE - 1))) : INFINITE;
    if (vigiarEntrada) {
        HANDLE eventos[] = {eventoParar, eventoFimDaEntrada};
        const DWORD r = WaitForMultipleObjects(2, eventos, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0 + 1) {
            // The reader is ending: the process exits only once it has, never alongside it
            // (under Wine that race kills the process with 137). Blocked in a read, on the
            // other ways out, it is ended cleanly by the exit.
            WaitForSingleObject(leitor.get(), prazoFimDoLeitorMs);
            if (leitura.falhou) return saidaCano;
            if (p.modo == Modo::Entrada && p.espera) WaitForSingleObject(eventoParar, espera);
        }
    } else {
        WaitForSingleObject(eventoParar, espera);
    }
    return leitura.falhou ? saidaCano : saidaOk;
}

}  // namespace

int main() {
    const std::vector<std::string> args = comum::argumentos();

    // The messages are UTF-8.
    SetConsoleOutputCP(CP_UTF8);
    const Interpretacao in = interpretarArgumentos(args);
    if (!in.pedido) {
        mensagem(in.erro);
        std::fputs(textoDeAjuda, stderr);
        return saidaUso;
    }
    if (in.pedido->modo == Modo::Ajuda) {
        std::fputs(textoDeAjuda, stdout);
        return saidaOk;
    }
    const int r = principal(*in.pedido);
    // The stdin thread may still be blocked in its read: leave without waiting for it.
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(r));
}
