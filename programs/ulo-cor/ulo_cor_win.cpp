// ulo-cor: asks the taskbar component of this logon session for a colour and holds it.
// The component withdraws a client's request when its connection ends, so the tool keeps
// the connection open for as long as the colour should hold. A holding client whose
// connection breaks (the taskbar's host ended) waits for the pipe to come back and sends
// its colour again.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/handle_win.h"
#include "programs/comum/ligacao_win.h"
#include "programs/comum/sistema_win.h"
#include "programs/comum/terminal.h"
#include "programs/ulo-cor/comando.h"

namespace {

using namespace ulocor;
using comum::larga;

// Set by Ctrl-C, Ctrl-Break or the console closing; the main thread then leaves.
HANDLE eventoParar = nullptr;

void mensagem(const std::string& texto) {
    comum::imprimir(comum::Fluxo::Erro, "ulo-cor: %s\n", texto.c_str());
}

// The reader's own end, once it has signalled it.
constexpr DWORD prazoFimDoLeitorMs = 5000;

using comum::Abertura;
using comum::Escrita;
using Cano = comum::Ligacao;

// Standard input, read by a thread of its own; the main thread takes the lines.
class Entrada {
public:
    explicit Entrada(bool encaminhar) : encaminhar_(encaminhar), evento_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

    bool iniciar() {
        leitor_.reset(CreateThread(nullptr, 0, &Entrada::ler, this, 0, nullptr));
        return leitor_.valido();
    }
    HANDLE evento() const { return evento_.get(); }
    // The lines read so far, and whether the input has ended.
    std::deque<std::string> tomar(bool& fim) {
        std::lock_guard<std::mutex> g(trava_);
        fim = fim_;
        return std::exchange(linhas_, {});
    }
    // The reader is ending: the process exits only once it has, never alongside it (under
    // Wine that race kills the process with 137). Blocked in a read, on the other ways out,
    // it is ended cleanly by the exit.
    void esperarFim() { WaitForSingleObject(leitor_.get(), prazoFimDoLeitorMs); }

private:
    static DWORD WINAPI ler(void* p) {
        static_cast<Entrada*>(p)->lerTudo();
        return 0;
    }
    void lerTudo() {
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        Cortador cortador;
        // A console's input ends with a line of its own: Ctrl-Z, then Enter.
        DWORD modo = 0;
        const bool consola = GetConsoleMode(in, &modo) != 0;
        char buf[512];
        bool acabou = false;
        while (!acabou && in != nullptr && in != INVALID_HANDLE_VALUE) {
            DWORD lidos = 0;
            if (!ReadFile(in, buf, sizeof buf, &lidos, nullptr) || lidos == 0) break;
            cortador.acrescentar(buf, lidos);
            while (auto linha = cortador.proxima()) {
                if (consola && fimDaConsola(*linha)) {
                    acabou = true;
                    break;
                }
                if (encaminhar_) aceitar(*linha);
            }
        }
        if (encaminhar_ && !acabou)
            if (auto ultima = cortador.resto()) aceitar(*ultima);
        std::lock_guard<std::mutex> g(trava_);
        fim_ = true;
        SetEvent(evento_.get());
    }
    void aceitar(const std::string& linha) {
        const LinhaValidada v = validarLinha(linha);
        if (!v.enviar) {
            if (!v.vazia) mensagem(v.erro + " — não enviada");
            return;
        }
        std::lock_guard<std::mutex> g(trava_);
        linhas_.push_back(*v.enviar);
        SetEvent(evento_.get());
    }

    const bool encaminhar_;  // -: forward the lines; otherwise only watch for the end
    Handle evento_, leitor_;
    std::mutex trava_;
    std::deque<std::string> linhas_;
    bool fim_ = false;
};

// The request after `linha`.
void seguir(std::optional<std::string>& pedido, const std::string& linha) {
    if (linha == "normal\n") pedido.reset();
    else pedido = linha;
}

// Waits for the pipe to come back, with growing pauses; false when told to stop first.
// Lines read meanwhile only change what is asked for.
bool religar(Cano& cano, Entrada* entrada, std::optional<std::string>& pedido) {
    mensagem("a ligação a " + cano.nome() + " caiu (a barra de tarefas terminou?); à espera que volte");
    std::vector<HANDLE> tambem;
    if (entrada) tambem.push_back(entrada->evento());
    for (;;) {
        // The input keeps its lines meanwhile; its end, like Ctrl-C, means stop.
        const Abertura a = cano.esperarVolta(tambem, nullptr);
        if (a == Abertura::Aberto) return true;
        if (a == Abertura::Parado) return false;
        bool fim = false;
        for (const std::string& linha : entrada->tomar(fim)) seguir(pedido, linha);
        if (fim) return false;
    }
}

// Standard input at its end before anything was read: /dev/null or NUL, an empty file, a
// pipe whose writer has gone. A console, or a pipe still open, may yet bring something.
bool entradaJaNoFim() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return true;
    DWORD modo = 0;
    if (GetConsoleMode(in, &modo)) return false;
    switch (GetFileType(in)) {
        case FILE_TYPE_PIPE: {
            DWORD disponivel = 0;
            return !PeekNamedPipe(in, nullptr, 0, nullptr, &disponivel, nullptr) && GetLastError() == ERROR_BROKEN_PIPE;
        }
        case FILE_TYPE_DISK: {
            LARGE_INTEGER tamanho{}, aqui{}, zero{};
            return GetFileSizeEx(in, &tamanho) && SetFilePointerEx(in, zero, &aqui, FILE_CURRENT) &&
                   aqui.QuadPart >= tamanho.QuadPart;
        }
        case FILE_TYPE_CHAR: return true;  // a device that is no console: NUL, /dev/null
        default: return false;
    }
}

int segurar(const Pedido& p, Cano& cano, bool jaNoFim);

int principal(const Pedido& p) {
    const bool jaNoFim = entradaJaNoFim();
    const std::wstring daSessao = comum::canoDestaSessao();
    const std::wstring nome = p.cano.empty() ? daSessao : larga(p.cano);
    eventoParar = static_cast<HANDLE>(comum::eventoDeParagem());
    // Never destroyed: the input thread may still run while the process exits. Only the
    // taskbar's process may serve the session's pipe; another pipe named by --cano is the
    // caller's own choice.
    auto& cano = *new Cano(nome, eventoParar, mensagem, _wcsicmp(nome.c_str(), daSessao.c_str()) == 0);
    switch (cano.abrir()) {
        case Abertura::Aberto: break;
        case Abertura::Parado: return saidaOk;
        default: return saidaCano;
    }
    const int r = segurar(p, cano, jaNoFim);
    if (const std::string fim = despedida(p); r == saidaOk && !fim.empty()) mensagem(fim);
    return r;
}

int segurar(const Pedido& p, Cano& cano, bool jaNoFim) {
    auto fechou = [&] {
        mensagem("o componente fechou a ligação (erro " + std::to_string(cano.erro()) + ")");
        return saidaCano;
    };
    if (p.modo == Modo::Linha) {
        const Escrita e = cano.escrever(p.linha);
        if (e == Escrita::Parada) return saidaOk;
        if (e == Escrita::Caiu) return fechou();
    }
    mensagem(anuncio(p, cano.nome()));
    // A connection's "normal" withdraws only that connection's request, so holding it
    // would hold nothing.
    if (p.modo == Modo::Linha && p.linha == "normal\n") return saidaOk;

    // In the one-command forms with --espera the hold is timed, standard input (often
    // /dev/null in scripts) is not watched, and a broken connection is not mended.
    const bool vigiarEntrada = p.modo == Modo::Entrada || !p.espera;
    const bool religa = !p.espera;
    Entrada* entrada = nullptr;
    if (vigiarEntrada) {
        entrada = new Entrada(p.modo == Modo::Entrada);
        if (!entrada->iniciar()) {
            mensagem("não consegui criar a thread de leitura");
            return saidaCano;
        }
    }
    // What this client asks for now, sent again after a reconnection.
    std::optional<std::string> pedido;
    if (p.modo == Modo::Linha && p.linha != "normal\n") pedido = p.linha;

    // INFINITE is reserved for no --espera; anything longer holds for about 49 days.
    const DWORD espera =
        p.espera ? static_cast<DWORD>(std::min(*p.espera * 1000.0 + 0.5, double(INFINITE - 1))) : INFINITE;
    bool entradaAcabou = !vigiarEntrada;
    ULONGLONG fimDaEspera = entradaAcabou && p.espera ? GetTickCount64() + espera : 0;
    for (;;) {
        HANDLE eventos[3];
        DWORD n = 0;
        eventos[n++] = eventoParar;
        const DWORD deEntrada = entradaAcabou ? MAXDWORD : n;
        if (!entradaAcabou) eventos[n++] = entrada->evento();
        const DWORD doProcesso = cano.processo() ? n : MAXDWORD;
        if (cano.processo()) eventos[n++] = cano.processo();
        DWORD prazo = INFINITE;
        if (fimDaEspera) {
            const ULONGLONG agora = GetTickCount64();
            prazo = agora >= fimDaEspera ? 0 : DWORD(fimDaEspera - agora);
        }
        const DWORD r = WaitForMultipleObjects(n, eventos, FALSE, prazo);
        if (r == WAIT_OBJECT_0 || r == WAIT_TIMEOUT) return saidaOk;
        bool caiu = r == WAIT_OBJECT_0 + doProcesso;
        if (r == WAIT_OBJECT_0 + deEntrada) {
            bool fim = false;
            for (const std::string& linha : entrada->tomar(fim)) {
                if (!caiu) {
                    const Escrita e = cano.escrever(linha);
                    if (e == Escrita::Parada) return saidaOk;
                    caiu = e == Escrita::Caiu;
                    if (!caiu) mensagem("enviada: " + linha.substr(0, linha.size() - 1));
                }
                seguir(pedido, linha);
            }
            if (fim) {
                entrada->esperarFim();
                entradaAcabou = true;
                if (jaNoFim && !p.espera) mensagem(avisoDeEntradaVazia(p));
                if (p.modo == Modo::Linha || !p.espera) return saidaOk;
                fimDaEspera = GetTickCount64() + espera;
            }
        }
        if (!caiu) continue;
        if (!religa) return fechou();
        cano.fechar();
        if (!religar(cano, entradaAcabou ? nullptr : entrada, pedido)) {
            if (!entradaAcabou) entrada->esperarFim();
            return saidaOk;
        }
        if (pedido) {
            const Escrita e = cano.escrever(*pedido);
            if (e == Escrita::Parada) return saidaOk;
            if (e == Escrita::Caiu) continue;  // gone again: the next turn sees it
        }
        mensagem("religado a " + cano.nome() + (pedido ? "; pedido reenviado: " + pedido->substr(0, pedido->size() - 1)
                                                        : std::string()));
    }
}

}  // namespace

int main() {
    const std::vector<std::string> args = comum::argumentos();

    const Interpretacao in = interpretarArgumentos(args);
    if (!in.pedido) {
        mensagem(in.erro);
        comum::escrever(comum::Fluxo::Erro, "use ulo-cor --help para ver as opções\n");
        return saidaUso;
    }
    if (in.pedido->modo == Modo::Ajuda) {
        comum::escrever(comum::Fluxo::Saida, ajuda().c_str());
        return saidaOk;
    }
    const int r = principal(*in.pedido);
    // A reader still blocked in its read is ended by the exit.
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(r));
}
