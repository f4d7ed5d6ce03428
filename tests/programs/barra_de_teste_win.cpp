/*
 * Finds and stops simulated taskbars by window class and pipe name alone, so it also reaches ones
 * the test holds no handle to.
 */
#include "tests/programs/barra_de_teste_win.h"

#include <windows.h>

#include <fstream>

#include "programs/comum/sistema_win.h"
#include "tests/apoio/apoio.h"
#include "tests/programs/filho_win.h"

namespace barradeteste {

bool haBarra() { return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }

bool canoExiste() {
    const std::wstring cano = comum::canoDestaSessao();
    // With every instance busy the 1 ms wait ends in ERROR_SEM_TIMEOUT, which still proves the
    // pipe exists; 0 would mean the server's default wait.
    return WaitNamedPipeW(cano.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT;
}

bool pararBarras() {
    for (int i = 0; i < 10 && haBarra(); ++i) {
        filho::lancar(L"barra-simulada.exe", L"--parar")->esperar();
        apoio::esperarAte([] { return !haBarra(); }, 5000);
    }
    // A window still left after ten rounds returns false at once, without the pipe's 10 s wait.
    return !haBarra() && apoio::esperarAte([] { return !canoExiste(); }, 10000);
}

std::wstring temporario(const std::wstring& nome) {
    wchar_t pasta[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, pasta);
    return std::wstring(pasta) + apoio::nomeUnico(nome);
}

std::vector<linhadotempo::Evento> lerRastro(const std::wstring& caminho) {
    std::ifstream f(caminho.c_str(), std::ios::binary);
    return linhadotempo::lerRastro(f).eventos;
}

}  // namespace barradeteste
