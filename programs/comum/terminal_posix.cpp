/*
 * The POSIX side of the terminal functions, working straight on the standard descriptors with no
 * buffer of its own.
 */
#include "programs/comum/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace comum {

namespace {

int descritor(Fluxo f) { return f == Fluxo::Saida ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

bool ehConsola(Fluxo fluxo) { return isatty(descritor(fluxo)) == 1; }

void escrever(Fluxo fluxo, std::string_view texto) {
    for (std::size_t feito = 0; feito < texto.size();) {
        const ssize_t n = write(descritor(fluxo), texto.data() + feito, texto.size() - feito);
        // A write may take only part of the text, so the loop goes on from there; an error drops
        // the rest silently.
        if (n <= 0) return;
        feito += static_cast<std::size_t>(n);
    }
}

int colunasDaConsola() {
    winsize w{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) != 0) return 0;
    return w.ws_col;
}

int linhasDaConsola() {
    winsize w{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) != 0) return 0;
    return w.ws_row;
}

}  // namespace comum
