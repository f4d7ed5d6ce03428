// Which of the session's "Shell_TrayWnd" windows is the taskbar. Any program can create a
// window of that class; the shell's own is the one whose process also owns the shell window,
// as the real shell does. Portable, so that the choice is tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace comum {

struct JanelaCandidata {
    std::uintptr_t janela = 0;
    unsigned long processo = 0;
    std::uint64_t criado = 0;  // when its process started (any monotonic unit); 0: unknown
};

struct Escolha {
    std::optional<std::size_t> indice;  // none when there is no window at all
    std::string porque;                 // with more than one window: which, and why
};

// `processoDaConcha`: the owner of the shell window (0: there is none). Several windows: the
// one of the shell's process; otherwise the one of the process that started first.
Escolha escolherBarra(const std::vector<JanelaCandidata>& candidatas, unsigned long processoDaConcha);

}  // namespace comum
