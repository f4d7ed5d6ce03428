// Painting one piece. The host's brush is never edited: it is set aside and replaced
// by the component's own brush (solid or acrylic, as the look asks) while the piece is painted.
#pragma once

#include <memory>
#include <optional>

#include "channel/aparencia.h"
#include "platform/xaml.h"
#include "tracking/registros.h"

// Runs on the piece's own UI thread. Absent look: back to the piece's own look.
void pintarPeca(const std::shared_ptr<Peca>& peca, AparenciaOpcional desejada, bool imediato);

// The own brush of a kind, showing `cor` from the start: a SolidColorBrush of that colour, or
// an AcrylicBrush over the host's backdrop tinted R, G, B at opacity A / 255.
PincelProprio novoPincelProprio(Aparencia::Tipo tipo, xaml::Color cor);
Aparencia::Tipo tipoDoProprio(const PincelProprio& pincel) noexcept;
// The colour the own brush shows, as corVisivel reads it (an acrylic one: its tint at its
// tint opacity), and its change: an acrylic one moves its tint colour, its tint opacity and
// its fallback colour together, so that where the system draws no blur the tint shows too.
xaml::Color corDoProprio(const PincelProprio& pincel);
void definirCorDoProprio(const PincelProprio& pincel, xaml::Color cor);
// The end of a return on the piece's thread: stops listening and gives the rectangle its own
// fill back (its local value again, or ours cleared so that its style or theme resource is in
// force), then the piece is no longer painted. `forma` empty: the element is gone.
void devolverPreenchimento(Peca& peca, xaml::IShape* forma);
// The colour a host brush shows; `reserva` with alpha 0 for other kinds or no brush.
xaml::Color corVisivel(xaml::IBrush* pincel, xaml::Color reserva);
