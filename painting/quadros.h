// The colour animation and its frame pump: one Rendering subscription per UI thread,
// only while that thread has something to animate.
#pragma once

#include <chrono>
#include <cstdint>

#include "tracking/registros.h"

inline constexpr std::chrono::milliseconds duracaoDaAnimacao{800};

// On the calling UI thread, which keeps its subscription in its own list of pieces.
void garantirQuadros();
void pararQuadros() noexcept;
void pararQuadros(PecasDaThread& daThread) noexcept;
// The start of an animation that begins now on the calling UI thread: the pieces whose
// animations begin within one millisecond of the thread's last start share that start, so that
// a frame works their curve out once.
std::int64_t inicioDeAnimacao();
// One frame's work on the thread of `daThread` (the Rendering handler's); ends the
// subscription on any error. Without an argument, on the calling thread's list.
void animarQuadro(PecasDaThread& daThread) noexcept;
void animarQuadro() noexcept;
// The ease curve (0.25, 0.1)-(0.25, 1.0), solved with at most 8 Newton corrections.
double suavizar(double x) noexcept;

// Channel interpolation of one frame: (to - from) * e + from, halves away from zero.
xaml::Color interpolar(xaml::Color de, xaml::Color para, double e) noexcept;
