// For tests only: fixes the local time and process id that begin each log line.
#pragma once

#include <cstdint>

namespace registro {

struct Carimbo {
    int dia, mes, hora, minuto, segundo, milissegundo;
    std::uint32_t processo;
};

// nullptr gives the real clock and process id back.
void definirRelogioDoRegistro(const Carimbo* fixo);

}  // namespace registro
