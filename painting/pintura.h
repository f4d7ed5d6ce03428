// Painting one piece. The host's brush is never edited: it is set aside and replaced
// by the component's own SolidColorBrush while the piece is painted.
#pragma once

#include <memory>
#include <optional>

#include "platform/xaml.h"
#include "tracking/registros.h"

using CorOpcional = std::optional<xaml::Color>;

// Runs on the piece's own UI thread. Absent colour: back to the piece's own look.
void pintarPeca(const std::shared_ptr<Peca>& peca, CorOpcional desejada, bool imediato);
// The end of a return on the piece's thread: stops listening and gives the rectangle its own
// fill back (its local value again, or ours cleared so that its style or theme resource is in
// force), then the piece is no longer painted. `forma` empty: the element is gone.
void devolverPreenchimento(Peca& peca, xaml::IShape* forma);
// The colour a host brush shows; `reserva` with alpha 0 for other kinds or no brush.
xaml::Color corVisivel(xaml::IBrush* pincel, xaml::Color reserva);
