// What the Windows programs and their tests share: text conversion, the command line,
// and where the component's log lives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace comum {

std::string utf8(std::wstring_view texto);
std::wstring larga(std::string_view texto);

// The command line's arguments after the program's name, in UTF-8.
std::vector<std::string> argumentos();

// The component's log folder (local application data, application identifier) and file
// in this process's user profile.
std::wstring pastaDoAplicativo();
std::wstring arquivoDoRegistro();

// Creates the application-identifier folder (the controlling application's job, so that the
// component can log); true when it exists.
bool criarPastaDoAplicativo();

// An event set by Ctrl-C, Ctrl-Break or the console closing (made on the first call). The
// handler's thread is parked, not returned: under Wine a thread that ends on its own while the
// process exits races the exit, and the process can die with 137 instead of its code. A thread
// blocked in a wait is ended cleanly by the exit.
void* eventoDeParagem();

// A result code as the messages show it: "0x8007007E (the meaning)", the meaning in
// Portuguese for the codes a user meets when loading a DLL, else the system's text.
std::string codigoExplicado(long hr);

// "\\.\pipe\ulo-barra-v1-" and this process's logon-session number.
std::wstring canoDestaSessao();

}  // namespace comum
