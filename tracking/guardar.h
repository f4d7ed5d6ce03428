// Registration of the roots and pieces that the watcher has classified. Each
// registration that appends its record ends by bringing the new element up to date.
#pragma once

#include "platform/xaml.h"

// `tipo` and `nome` as the host reported them; `nome` may be null. Raise on a failed host call.
void guardarRaiz(xaml::IFrameworkElement* elemento, const wchar_t* tipo, const wchar_t* nome);
void guardarPeca(xaml::IShape* forma, const wchar_t* nome);

// For tests and benchmarks: both registries, their indexes and every thread's list of pieces
// emptied (no UI thread may be in a frame).
void esquecerRegistros() noexcept;
