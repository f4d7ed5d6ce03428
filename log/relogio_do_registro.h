// For tests only: fixes the local time and process id that begin each log line, and forgets
// the folder found.
#pragma once

#include <cstdint>

namespace registro {

struct Carimbo {
    int dia, mes, hora, minuto, segundo, milissegundo;
    std::uint32_t processo;
};

// nullptr gives the real clock and process id back.
void definirRelogioDoRegistro(const Carimbo* fixo);

// The known folder is looked up again at the next line (a test that names another one).
void esquecerPastaDoRegistro();

}  // namespace registro
