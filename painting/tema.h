// The frames' theme follows the colour the pieces show, by WCAG contrast.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/xaml.h"
#include "tracking/registros.h"

using TemaOpcional = std::optional<xaml::ElementTheme>;

// Light or Dark for an opaque enough colour (alpha 128 or more), then aplicarTema.
void temaPelaCor(xaml::Color cor);
// Records the override and sends it to every root; nothing when it is unchanged.
void aplicarTema(TemaOpcional tema);
// Lifts the override once no piece anywhere is painted.
void restaurarTema();
// Sets (or sends) the override to one root on the root's own thread. `geracao` orders
// sends: a root never goes back to an older one than it has applied.
void temaNaRaiz(const std::shared_ptr<Raiz>& raiz, TemaOpcional tema, std::uint64_t geracao);

// A channel's linear value for the WCAG luminance (c / 12.92, or ((c + 0.055) / 1.055)^2.4).
double linear(BYTE canal) noexcept;
// The theme a colour asks for, without applying it; absent below alpha 128.
TemaOpcional temaParaCor(xaml::Color cor);

struct InstantaneoDoTema {
    TemaOpcional tema;
    std::uint64_t geracao;
};
// temaAtual and its generation. Call with travaDasListas held.
InstantaneoDoTema temaAtualSobTrava() noexcept;
