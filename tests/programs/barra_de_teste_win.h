// What the tests that drive the simulated taskbar share: whether one runs, stopping them
// all, the component's pipe, temporary names and the trace.
#pragma once

#include <string>
#include <vector>

#include "programs/linha-do-tempo/rastro.h"

namespace barradeteste {

bool haBarra();
// The component's pipe of this session has an instance (free or busy).
bool canoExiste();
// Stops every simulated taskbar (a restarted one is no child of ours) and waits until its
// window and the component's pipe have gone; true when they have.
bool pararBarras();
// A unique path in the temporary folder, starting with `nome`.
std::wstring temporario(const std::wstring& nome);
std::vector<linhadotempo::Evento> lerRastro(const std::wstring& caminho);

}  // namespace barradeteste
