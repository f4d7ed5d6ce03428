/*
 * Keeps the wanted look on the taskbar from one worker thread. querer() stores a numbered wish
 * under trava_ and sets acordar_; ciclo() copies the newest wish, connects through ligar(), sends
 * through enviar() and reports with mostrar() or falhar(), which release esperarEntrega(). The
 * attach, the connection and the record of what was sent belong to that thread and have no lock.
 * Nothing is delivered before iniciar(), and terminar() ends the thread.
 */
#include "programs/ulo-painel/guardiao_win.h"

#include <condition_variable>

#include "programs/comum/barra_win.h"
#include "programs/comum/sistema_win.h"
#include "programs/ulo-painel/arquivo_win.h"

namespace painel {

namespace {

// How long a busy pipe is waited for once attached.
constexpr DWORD prazoOcupadoMs = 2000;

std::condition_variable mudou;  // mostrado_ or falhado_ moved; with Guardiao::trava_

}  // namespace

// acordar_ resets itself, so several signals before the thread wakes count as one; parar_ and
// cortar_ stay set, so later waits still see them. The class declares the events before anexador_
// and cano_, so the handles exist when these take them.
Guardiao::Guardiao(HWND janela, UINT mensagem)
    : janela_(janela),
      mensagem_(mensagem),
      acordar_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      parar_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      cortar_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      anexador_(L"", L"", parar_.get(),
                [this](const std::string& s) {
                    registrar(s);
                    ultimoDito_ = s;
                }),
      // The last "normal" must still go out once stopping: only cortar_ ends a write.
      cano_(comum::canoDestaSessao(), cortar_.get(), [this](const std::string& s) {
          registrar(s);
          ultimoDito_ = s;
      }) {}

bool Guardiao::iniciar() {
    thread_.reset(CreateThread(nullptr, 0, &Guardiao::correr, this, 0, nullptr));
    return thread_.valido();
}

DWORD WINAPI Guardiao::correr(void* p) {
    static_cast<Guardiao*>(p)->ciclo();
    return 0;
}

// Wishes are numbered from 1 and only the newest is kept: if 3, 4 and 5 arrive before the thread
// looks, it sends 5 alone, and mostrado_ = 5 satisfies a wait for 3 as well.
std::uint64_t Guardiao::querer(const Aparencia& a) {
    std::uint64_t n;
    {
        std::lock_guard<std::mutex> g(trava_);
        desejada_ = a;
        n = ++pedido_;
    }
    SetEvent(acordar_.get());
    return n;
}

bool Guardiao::esperarEntrega(std::uint64_t n, DWORD prazoMs) {
    std::unique_lock<std::mutex> g(trava_);
    // A failure ends the wait but is no delivery: with n = 7, mostrado_ = 6 and falhado_ = 7 the
    // result is false, as it is when the time runs out.
    mudou.wait_for(g, std::chrono::milliseconds(prazoMs), [&] { return mostrado_ >= n || falhado_ >= n; });
    return mostrado_ >= n;
}

void Guardiao::barraCriada() {
    {
        std::lock_guard<std::mutex> g(trava_);
        novaBarra_ = true;
    }
    SetEvent(acordar_.get());
}

// With parar_ set the thread may still send its last "normal"; only if it takes longer than
// prazoMs does cortar_ end the write. The call can thus last up to twice prazoMs.
void Guardiao::terminar(DWORD prazoMs) {
    SetEvent(parar_.get());
    if (!thread_) return;
    if (WaitForSingleObject(thread_.get(), prazoMs) == WAIT_TIMEOUT) {
        SetEvent(cortar_.get());
        WaitForSingleObject(thread_.get(), prazoMs);
    }
}

std::string Guardiao::estado() const {
    std::lock_guard<std::mutex> g(trava_);
    return estado_;
}

void Guardiao::mudarEstado(const std::string& e) {
    {
        std::lock_guard<std::mutex> g(trava_);
        // An unchanged text is neither logged nor posted, so a failure repeated at each retry is
        // announced once.
        if (estado_ == e) return;
        estado_ = e;
    }
    registrar(e);
    PostMessageW(janela_, mensagem_, 0, 0);
}

void Guardiao::mostrar(std::uint64_t n) {
    {
        std::lock_guard<std::mutex> g(trava_);
        if (n > mostrado_) mostrado_ = n;
    }
    mudou.notify_all();
}

void Guardiao::falhar(std::uint64_t n, const std::string& porque) {
    // The text changes before the counter, so whoever esperarEntrega() releases finds the reason
    // in estado().
    mudarEstado(porque);
    {
        std::lock_guard<std::mutex> g(trava_);
        if (n > falhado_) falhado_ = n;
    }
    mudou.notify_all();
}

std::string Guardiao::ligar(DWORD barra) {
    ultimoDito_.clear();
    if (!preparado_) {
        if (anexador_.preparar() != comum::ResultadoDaAnexacao::Anexada) return ultimoDito_;
        preparado_ = true;
    }
    if (barra != anexado_) {
        using R = comum::ResultadoDaAnexacao;
        const R r = anexador_.anexar();
        // A component that was loaded but serves no pipe is not loaded a second time.
        if (r == R::Anexada || r == R::JaAnexada || r == R::SemCano) anexado_ = barra;
        // SemCano is still an error this time, but with anexado_ set the next call goes straight
        // to the pipe.
        if (r != R::Anexada && r != R::JaAnexada) return ultimoDito_.empty() ? "a anexação falhou" : ultimoDito_;
    }
    ultimoDito_.clear();
    comum::Abertura a = cano_.tentar();
    if (a == comum::Abertura::Ocupado && WaitNamedPipeW(comum::canoDestaSessao().c_str(), prazoOcupadoMs))
        a = cano_.tentar();
    if (a == comum::Abertura::Aberto) return {};
    if (!ultimoDito_.empty()) return ultimoDito_;  // served by another process: said by the try
    return "não consegui ligar a " + cano_.nome() + " (erro " + std::to_string(cano_.erro()) + ")";
}

bool Guardiao::enviar(const Aparencia& a) {
    const std::string linha = linhaDaAparencia(a);
    if (cano_.escrever(linha) != comum::Escrita::Feita) {
        registrar("a ligação ao componente caiu ao enviar (erro " + std::to_string(cano_.erro()) + ")");
        return false;
    }
    registrar("enviado: " + linha.substr(0, linha.size() - 1));
    enviada_ = a;
    enviouAlgo_ = true;
    return true;
}

// A new connection starts as if Normal had been sent, so ciclo() sends a wanted colour again after
// reconnecting and skips a Normal.
void Guardiao::fechar() {
    cano_.fechar();
    enviouAlgo_ = false;
    enviada_ = normal();
}

void Guardiao::ciclo() {
    ULONGLONG proximaTentativa = 0;
    auto esperar = [&](DWORD prazo, HANDLE tambem = nullptr) {
        // The order fixes the results: 0 stop, 1 wake, 2 process ended. A null third handle is
        // left out of the count.
        HANDLE h[3] = {parar_.get(), acordar_.get(), tambem};
        return WaitForMultipleObjects(tambem ? 3 : 2, h, FALSE, prazo);
    };
    for (;;) {
        if (WaitForSingleObject(parar_.get(), 0) == WAIT_OBJECT_0) break;
        Aparencia quer;
        std::uint64_t n;
        bool novaBarra;
        {
            std::lock_guard<std::mutex> g(trava_);
            quer = desejada_;
            n = pedido_;
            novaBarra = std::exchange(novaBarra_, false);
        }
        if (novaBarra) {
            // A new taskbar, maybe in the same process: look again.
            proximaTentativa = 0;
            anexado_ = 0;
        }
        if (!cano_.aberto()) {
            if (quer.tipo == Aparencia::Tipo::Normal) {
                // Nothing to ask for: nothing attached nor connected for it.
                mostrar(n);
                esperar(INFINITE);
                continue;
            }
            const comum::Barra b = comum::barraDaSessao();
            if (b.processo == 0) {
                falhar(n, "à espera da barra de tarefas");
                esperar(INFINITE);
                continue;
            }
            const ULONGLONG agora = GetTickCount64();
            // An early wake-up goes round the loop and waits for the rest of the pause, unless a
            // new taskbar has set the time to 0.
            if (agora < proximaTentativa) {
                esperar(DWORD(proximaTentativa - agora));
                continue;
            }
            const std::string erro = ligar(b.processo);
            // ligar() may have been cut short by parar_; its error is then not reported as a
            // failure.
            if (WaitForSingleObject(parar_.get(), 0) == WAIT_OBJECT_0) break;
            if (!erro.empty()) {
                fechar();
                falhar(n, erro);
                proximaTentativa = GetTickCount64() + comum::pausaAposFalhaMs;
                continue;
            }
            mudarEstado("ligado à barra de tarefas (processo " + std::to_string(cano_.servidor()) + ")");
        }
        if (!(quer == enviada_) || (!enviouAlgo_ && quer.tipo != Aparencia::Tipo::Normal)) {
            if (!enviar(quer)) {
                fechar();
                continue;
            }
        }
        mostrar(n);
        if (esperar(INFINITE, cano_.processo()) == WAIT_OBJECT_0 + 2) {
            fechar();
            // Windows may give the old number to a new process, which must not pass for one
            // already attached.
            anexado_ = 0;
            mudarEstado("a barra de tarefas terminou; à espera da próxima");
        }
    }
    if (cano_.aberto() && enviouAlgo_ && enviada_.tipo != Aparencia::Tipo::Normal) enviar(normal());
    fechar();
}

}  // namespace painel
