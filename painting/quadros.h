// The colour animation and its frame pump: one Rendering subscription per UI thread,
// only while that thread has something to animate.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "tracking/registros.h"

inline constexpr std::chrono::milliseconds duracaoDaAnimacao{800};

void garantirQuadros();
void pararQuadros() noexcept;
// One frame's work on the calling thread; ends the subscription on any error.
void animarQuadro() noexcept;
// The registered pieces whose queue is the calling thread's, in registry order, into
// `minhas` (cleared first), which keeps its capacity from frame to frame.
void pecasDestaFila(std::vector<std::shared_ptr<Peca>>& minhas);
// The ease curve (0.25, 0.1)-(0.25, 1.0), solved with at most 8 Newton corrections.
double suavizar(double x) noexcept;

// Channel interpolation of one frame: (to - from) * e + from, halves away from zero.
xaml::Color interpolar(xaml::Color de, xaml::Color para, double e) noexcept;
