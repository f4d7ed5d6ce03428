// Identifiers of ulo-painel's resources, menu commands and window messages; the tests drive
// the program through the same ones. Included by the resource script too: only #define.
#pragma once

// The hidden window that owns the icon and hears the shell, and its class.
#define PAINEL_CLASSE L"UloPainel"
#define PAINEL_MUTEX L"Local\\ulo-painel"
// WM_COPYDATA from a second start: its arguments in UTF-8, each ended by a zero byte.
#define PAINEL_COPIA_ARGUMENTOS 0x554C4F50
// The icon's notifications (WM_APP + 1), and the rule's re-evaluation (WM_APP + 2).
#define PAINEL_MSG_ICONE 0x8001
#define PAINEL_MSG_LIGACAO 0x8002

// Menu commands (WM_COMMAND to the hidden window).
#define IDM_APARENCIA_PRIMEIRA 100 /* + the index of the named look */
#define IDM_ESCOLHER_COR 130
#define IDM_OPACIDADE_PRIMEIRA 140 /* + 0..4: 100, 80, 60, 40, 20 % */
#define IDM_ACRILICO 150
#define IDM_NORMAL 151
#define IDM_DEFINICOES 152
#define IDM_INICIAR 153
#define IDM_SAIR 154

// The settings window.
#define IDD_DEFINICOES 200
#define IDC_NORMAL 201
#define IDC_COR 202
#define IDC_ACRILICO 203
#define IDC_ESCOLHER 204
#define IDC_AMOSTRA 205
#define IDC_OPACIDADE 206
#define IDC_OPACIDADE_VALOR 207
#define IDC_REGRA 210
#define IDC_REGRA_NORMAL 211
#define IDC_REGRA_COR 212
#define IDC_REGRA_ACRILICO 213
#define IDC_REGRA_ESCOLHER 214
#define IDC_REGRA_AMOSTRA 215
#define IDC_REGRA_OPACIDADE 216
#define IDC_REGRA_OPACIDADE_VALOR 217
#define IDC_INICIAR 220
#define IDC_ESTADO 221
#define IDC_GRUPO_APARENCIA 222
#define IDC_GRUPO_REGRA 223
#define IDC_ROTULO_OPACIDADE 224
#define IDC_ROTULO_REGRA_OPACIDADE 225
