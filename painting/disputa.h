// A host that puts its own value back over ours (a control that enforces its look, a binding
// that re-applies, a visual state) is met a few times and then left alone: the contest is
// bounded and ends in the host's favour, and the next command tries again.
#pragma once

#include <cstdint>
#include <utility>

#include "tracking/registros.h"

// More than this many sets of the host within one window and the component stops putting its
// own value back on that element.
inline constexpr int insistenciasToleradas = 3;
inline constexpr std::int64_t janelaDaDisputaNs = 1'000'000'000;

// Marks one of our own sets on the element for as long as it lasts, however it ends: the
// property-change callbacks it causes are ours. A host's set made inside it (its callback runs
// within ours) is found afterwards, by what the element shows.
class NossoValor {
public:
    explicit NossoValor(Disputa& d) noexcept : d_(d), antes_(std::exchange(d.definindo, true)) {}
    ~NossoValor() { d_.definindo = antes_; }
    NossoValor(const NossoValor&) = delete;
    NossoValor& operator=(const NossoValor&) = delete;

private:
    Disputa& d_;
    bool antes_;
};

// The host has just put its value back: true while that is tolerated (ours goes back), false
// once it has insisted more than insistenciasToleradas times within the window.
bool toleraMaisUma(Disputa& d) noexcept;
// A fresh budget.
void novaDisputa(Disputa& d) noexcept;
// Writes the log line of the host's win once per record.
void contarCedencia(Disputa& d, const wchar_t* formato, const std::wstring& nome) noexcept;

// Commands accepted so far: each one gives the elements the host won a fresh try.
void comandoAceito() noexcept;
std::uint64_t comandoAtual() noexcept;
