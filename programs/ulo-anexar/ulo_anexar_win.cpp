// ulo-anexar: has ulo-barra.dll attached to the process that hosts the taskbar, through the
// XAML diagnostics attach of the system's Windows.UI.Xaml.dll. With --manter it stays and
// attaches again whenever the taskbar's host restarts.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

#include "programs/comum/anexacao_win.h"
#include "programs/comum/sistema_win.h"
#include "programs/ulo-anexar/opcoes.h"
#include "programs/comum/terminal.h"

namespace {

using comum::ResultadoDaAnexacao;

// Exit codes.
constexpr int saidaOk = 0;           // attached, or already attached
constexpr int saidaFalha = 1;        // the attach failed (its code is shown)
constexpr int saidaUso = 2;          // bad arguments
constexpr int saidaSemBarra = 10;    // no "Shell_TrayWnd" window
constexpr int saidaSemFuncao = 11;   // no Windows.UI.Xaml.dll in the system folder, or no entry point in it
constexpr int saidaSemAcesso = 12;   // access denied: the host runs at another integrity level
constexpr int saidaSemDll = 13;      // ulo-barra.dll is not there

void dizer(const std::string& texto) {
    comum::imprimir(comum::Fluxo::Erro, "ulo-anexar: %s\n", texto.c_str());
}

int saida(ResultadoDaAnexacao r) {
    switch (r) {
        case ResultadoDaAnexacao::Anexada:
        case ResultadoDaAnexacao::JaAnexada:
        case ResultadoDaAnexacao::Parada: return saidaOk;
        case ResultadoDaAnexacao::SemBarra: return saidaSemBarra;
        case ResultadoDaAnexacao::SemFuncao: return saidaSemFuncao;
        case ResultadoDaAnexacao::SemAcesso: return saidaSemAcesso;
        case ResultadoDaAnexacao::SemDll: return saidaSemDll;
        case ResultadoDaAnexacao::Falhou:
        case ResultadoDaAnexacao::SemCano: break;
    }
    return saidaFalha;
}

int principal(const uloanexar::Opcoes& o) {
    comum::Anexador anexador(comum::larga(o.dll), comum::larga(o.diagnostico),
                             static_cast<HANDLE>(comum::eventoDeParagem()), dizer);
    if (const ResultadoDaAnexacao r = anexador.preparar(); r != ResultadoDaAnexacao::Anexada) return saida(r);
    if (!o.manter) return saida(anexador.anexar());
    anexador.manter();
    dizer("termina");
    return saidaOk;
}

}  // namespace

int main() {
    const uloanexar::InterpretacaoDasOpcoes in = uloanexar::interpretarOpcoes(comum::argumentos());
    if (!in.opcoes) {
        dizer(in.erro);
        comum::escrever(comum::Fluxo::Erro, "use ulo-anexar --help para ver as opções\n");
        return saidaUso;
    }
    if (in.opcoes->ajuda) {
        comum::escrever(comum::Fluxo::Saida, uloanexar::ajuda());
        return saidaOk;
    }
    const int r = principal(*in.opcoes);
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(r));
}
