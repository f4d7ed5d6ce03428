// The test client program (ulo-teste-cliente.exe, beside the test) in a process of its own.
#pragma once

#include <string>

#include "common/handle_win.h"

class ProcessoCliente {
public:
    // `argumentos` follow the program name on its command line.
    explicit ProcessoCliente(const std::wstring& argumentos);
    ~ProcessoCliente();
    ProcessoCliente(const ProcessoCliente&) = delete;
    ProcessoCliente& operator=(const ProcessoCliente&) = delete;

    bool iniciado() const { return processo_.valido(); }
    // One line to the program's stdin, and its one-line answer ("ok" or "erro <código>").
    std::string pedir(const std::string& linha);
    // Waits for the program to end; its exit code, or -1 when it did not end in time.
    long esperarFim(DWORD limiteMs);
    // Ends the program at once, as a killed client ends, and waits until it has.
    void matar();
    // Everything the program wrote to stdout after the last answer read.
    std::string restante();

private:
    Handle processo_;
    HandleDeArquivo entrada_, saida_;
};
