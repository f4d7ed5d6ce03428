// The programs under test as processes of their own, beside the test in bin/: standard input
// a pipe the test keeps, standard output and error captured together; every wait bounded.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace filho {

constexpr DWORD prazoMs = 20000;  // bound of every wait; a hang fails instead of blocking

std::wstring pastaDoTeste();
std::string estreito(const std::wstring& w);

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    ~Handle() { fechar(); }
    void fechar() {
        if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = nullptr;
    }
    HANDLE get() const { return h_; }
    HANDLE* put() {
        fechar();
        return &h_;
    }

private:
    HANDLE h_ = nullptr;
};

struct Filho {
    Handle processo, entrada, erros;
    Handle thread;  // the first thread, while it waits to be resumed (lancar's `suspenso`)
    DWORD saida = 0xDEAD;
    std::string textoDeErro;  // what it wrote so far (standard output and error)

    // Waits for the exit (bounded; a child that hangs is ended and the wait reports 0xDEAD).
    DWORD esperar(DWORD limiteMs = prazoMs);
    // Reads what it wrote until `texto` has appeared `vezes` times; false when not in time.
    bool esperarTexto(const std::string& texto, int vezes = 1, DWORD limiteMs = prazoMs);
    // Takes what it has written so far without waiting.
    void recolher();
    ~Filho();
};

// `programa` beside the test, with `argumentos`; `ambiente`: NAME=VALUE pairs added to the
// test's environment; `pasta`: its current folder (empty: the test's); `entradaFechada`: its
// standard input is at its end before the program runs, as </dev/null; `suspenso`: it waits
// until its `thread` is resumed, so that several start at the same moment.
std::unique_ptr<Filho> lancar(const std::wstring& programa, const std::wstring& argumentos,
                              const std::vector<std::wstring>& ambiente = {}, const std::wstring& pasta = {},
                              bool entradaFechada = false, bool suspenso = false);

}  // namespace filho
