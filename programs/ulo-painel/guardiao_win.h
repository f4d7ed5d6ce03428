// What keeps the look on the taskbar: a thread of its own attaches ulo-barra.dll to the
// taskbar's host when a look is wanted (the programs' shared attach), holds one connection to
// the component's pipe (the shared connection, which checks that the taskbar's own process
// serves it), sends each new look as one line, and after a restart of the host attaches and
// connects again and sends the look again. It waits on events only: the shell's
// "TaskbarCreated", the serving process's end, a new wish.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "common/handle_win.h"
#include "programs/comum/anexacao_win.h"
#include "programs/comum/ligacao_win.h"
#include "programs/ulo-painel/definicoes.h"

namespace painel {

class Guardiao {
public:
    // `janela` gets `mensagem` whenever the state (estado()) changes.
    Guardiao(HWND janela, UINT mensagem);
    Guardiao(const Guardiao&) = delete;
    Guardiao& operator=(const Guardiao&) = delete;

    bool iniciar();
    // The look to show from now on; the number of this wish.
    std::uint64_t querer(const Aparencia& a);
    // Waits (at most `prazoMs`) until wish `n`, or a later one, is what the taskbar was told;
    // true when it is. A Normal wish without a connection is already what it shows; a wish that
    // meets no taskbar, or fails to reach it, ends the wait at once (false).
    bool esperarEntrega(std::uint64_t n, DWORD prazoMs);
    // The shell said the taskbar was created ("TaskbarCreated"): look for it now.
    void barraCriada();
    // Withdraws the look ("normal") if one was sent, closes, and ends the thread; a write the
    // component does not take is given up after `prazoMs`.
    void terminar(DWORD prazoMs);

    // What the user reads: connected to which process, waiting, or what failed.
    std::string estado() const;

private:
    static DWORD WINAPI correr(void* p);
    void ciclo();
    void mudarEstado(const std::string& e);
    void mostrar(std::uint64_t n);
    void falhar(std::uint64_t n, const std::string& porque);
    // Attaches if need be and connects; "" or what failed.
    std::string ligar(DWORD barra);
    bool enviar(const Aparencia& a);
    void fechar();

    HWND janela_;
    UINT mensagem_;
    Handle acordar_, parar_, cortar_, thread_;

    mutable std::mutex trava_;  // what follows, down to the thread's own
    Aparencia desejada_;
    std::uint64_t pedido_ = 0;    // the number of the last wish
    std::uint64_t mostrado_ = 0;  // the last wish the taskbar was told (or needs no telling)
    std::uint64_t falhado_ = 0;   // the last wish that met no taskbar, or a failure to reach it
    bool novaBarra_ = false;
    std::string estado_ = "à espera";

    // The thread's own.
    std::string ultimoDito_;  // the shared attach's and connection's last word
    comum::Anexador anexador_;
    comum::Ligacao cano_;
    bool preparado_ = false;
    DWORD anexado_ = 0;        // the host attached last
    bool enviouAlgo_ = false;  // a look was sent on this connection
    Aparencia enviada_;
};

}  // namespace painel
