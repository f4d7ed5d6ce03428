// A client's connection to the component's pipe: opening it (a missing pipe retried for a
// moment, busy instances waited for), checking that the taskbar's process serves it, writing
// lines that a stop request can interrupt, and waiting for the pipe to come back after the
// taskbar restarted. Messages go to a callback, so that a console or a window can show them.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/handle_win.h"

namespace comum {

// How long an absent pipe is retried before nobody is said to listen, and how long all
// instances may stay busy.
constexpr ULONGLONG prazoSemCanoMs = 1000;
constexpr ULONGLONG prazoOcupadoMs = 5000;
// Waiting for a pipe that went away: the first pause, doubled up to the last.
constexpr DWORD primeiraPausaMs = 50;
constexpr DWORD maiorPausaMs = 2000;

enum class Abertura {
    Aberto,
    Ausente,  // no instance of that name
    Ocupado,  // every instance is busy
    Alheio,   // served by a process that is not the taskbar's (said once per process)
    Parado,   // the stop event came first
    Erro,     // another error (erro())
};

enum class Escrita { Feita, Caiu, Parada };

// "o cano N é servido pelo processo P, que não é a barra de tarefas" and what the taskbar is.
std::string canoAlheio(std::string_view cano, DWORD servidor, DWORD barra);

class Ligacao {
public:
    using Dizer = std::function<void(const std::string&)>;

    // `parar`: a manual-reset event (or null) that ends every wait and a blocked write, from
    // any thread. `verificar`: only the process that owns the taskbar may serve the pipe.
    Ligacao(std::wstring nome, HANDLE parar, Dizer dizer, bool verificar = true);
    Ligacao(const Ligacao&) = delete;
    Ligacao& operator=(const Ligacao&) = delete;

    const std::string& nome() const { return nome_; }

    // One try, without a word unless the server is not the taskbar: Alheio when only instances
    // of another server were found.
    Abertura tentar();
    // The first connection: an absent pipe is retried for prazoSemCanoMs, busy instances for
    // prazoOcupadoMs, and a pipe served by another process until the taskbar serves it (or
    // the stop event). On failure it says why.
    Abertura abrir();
    // Waits for the pipe to come back, with growing pauses, saying nothing. Answers Aberto,
    // Parado, or (with `acordou` set to its index) when one of `tambem` is signalled first;
    // then it may be called again and goes on with the same pause.
    Abertura esperarVolta(const std::vector<HANDLE>& tambem, DWORD* acordou);

    Escrita escrever(std::string_view linha);
    void fechar();

    bool aberto() const { return h_.valido(); }
    DWORD erro() const { return erro_; }
    // Signalled when the server's process has ended; null when it is not known.
    HANDLE processo() const { return processo_.get(); }
    // The server's process id, once open.
    DWORD servidor() const { return servidor_; }

private:
    // One open; an instance of another server is left in h_ for tentar to hold.
    Abertura abrirUma(DWORD& barra, bool& barraVista);

    std::string nome_;
    std::wstring w_;
    HANDLE parar_;
    Dizer dizer_;
    bool verificar_;
    HandleDeArquivo h_;
    Handle processo_, escrita_;
    DWORD servidor_ = 0, alheioDito_ = 0, erro_ = 0;
    DWORD pausa_ = primeiraPausaMs;
};

}  // namespace comum
