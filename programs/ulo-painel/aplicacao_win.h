// What the settings window asks of the running ulo-painel (painel_win.cpp).
#pragma once

#include <windows.h>

#include <string>

#include "programs/ulo-painel/definicoes.h"

namespace painel {

const Definicoes& definicoesAtuais();
// Shows `d` on the taskbar without keeping it (nullptr: back to the kept ones).
void mostrarPrevia(const Definicoes* d);
// Keeps `d` (the file, the Run value) and shows it.
void guardarNovas(const Definicoes& d);
// What the window says under its controls: a settings file set aside, the connection.
std::string textoDeEstado();

// The settings window: opened (or brought forward), and whether a message is its.
void abrirDefinicoes(HWND dono);
bool mensagemDasDefinicoes(MSG& m);
// The connection's state changed: the window says it again.
void estadoMudou();

// The system colour dialog over `dono`, starting at `argb`'s colour; true when one was chosen.
bool escolherCor(HWND dono, std::uint32_t& argb);
// A small square of `argb` over a checkerboard (the alpha shows), framed in the text colour.
void desenharAmostra(HDC dc, RECT r, std::uint32_t argb, bool acrilico);

}  // namespace painel
