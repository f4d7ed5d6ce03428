// barra-simulada as a process: what it writes when its output is no terminal, the picture
// cut to the columns it is given, and a DLL that cannot be attached.
#include <gtest/gtest.h>

#include "tests/programs/filho_win.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace filho;

// Where a move to a row ("ESC [ row ;1H") begins at `i`: the index after it; npos otherwise.
std::size_t depoisDeMover(const std::string& t, std::size_t i) {
    if (t.compare(i, 2, "\x1b[") != 0) return std::string::npos;
    std::size_t k = i + 2;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
    return k > i + 2 && t.compare(k, 3, ";1H") == 0 ? k + 3 : std::string::npos;
}

// The rows of the picture in `texto` (each drawn after a move to its row), each without its
// escape sequences: what the terminal shows of it.
std::vector<std::string> linhasDoDesenho(const std::string& texto) {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const std::size_t inicio = depoisDeMover(texto, i);
        if (inicio == std::string::npos) continue;
        std::size_t fim = inicio;
        while (fim < texto.size() && texto[fim] != '\n' && texto.compare(fim, 2, "\x1b" "8") != 0 &&
               depoisDeMover(texto, fim) == std::string::npos)
            ++fim;
        const std::string linha = texto.substr(inicio, fim - inicio);
        i = fim - 1;
        std::string vista;
        for (std::size_t k = 0; k < linha.size(); ++k) {
            if (linha[k] == '\x1b' && k + 1 < linha.size() && linha[k + 1] == '[') {
                k += 2;
                while (k < linha.size() && !(linha[k] >= 0x40 && linha[k] <= 0x7e)) ++k;
                continue;
            }
            vista += linha[k];
        }
        r.push_back(vista);
    }
    return r;
}

// Characters, not bytes: the picture has accents and dashes.
std::size_t colunas(const std::string& s) {
    return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::unique_ptr<Filho> barra(const std::wstring& argumentos, const std::vector<std::wstring>& ambiente) {
    auto b = lancar(L"barra-simulada.exe", L"--sem-componente --barras 1 --duracao 1.5 " + argumentos, ambiente);
    EXPECT_TRUE(b->esperarTexto("registro: ")) << b->textoDeErro;
    EXPECT_EQ(0u, b->esperar()) << b->textoDeErro;
    return b;
}

TEST(BarraSimulada, SemTerminalEscreveUmaLinhaSimplesPorMudanca) {
    auto b = barra(L"", {L"ULO_BARRA_TERMINAL=", L"COLUMNS=40"});
    EXPECT_EQ(std::string::npos, b->textoDeErro.find('\x1b')) << b->textoDeErro;
    // The frames take their theme from a resource: Dark while the system is dark.
    for (const char* esperado : {"barra 0  TaskbarFrame  tema Dark", "barra 0  SystemTrayFrame  tema Dark",
                                 "barra 0  BackgroundFill  cor FF202020", "barra 0  BackgroundStroke  cor FF202020"}) {
        EXPECT_NE(std::string::npos, b->textoDeErro.find(esperado)) << "falta \"" << esperado << "\" em:\n"
                                                                     << b->textoDeErro;
    }
}

TEST(BarraSimulada, ODesenhoCabeNasColunasDadas) {
    for (int c : {40, 60, 120}) {
        SCOPED_TRACE("COLUMNS=" + std::to_string(c));
        auto b = barra(L"", {L"ULO_BARRA_TERMINAL=1", L"COLUMNS=" + std::to_wstring(c), L"LINES=30"});
        const std::vector<std::string> linhas = linhasDoDesenho(b->textoDeErro);
        ASSERT_GE(linhas.size(), 3u) << b->textoDeErro;
        std::size_t maior = 0;
        for (const std::string& l : linhas) {
            EXPECT_LT(colunas(l), std::size_t(c)) << "\"" << l << "\"";
            maior = std::max(maior, colunas(l));
        }
        // The status line is longer than the narrow terminals: it is cut at the last column but one.
        if (c < 80) EXPECT_EQ(std::size_t(c - 1), maior);
        else EXPECT_LT(maior, std::size_t(c - 1));
        EXPECT_NE(std::string::npos, b->textoDeErro.find("BackgroundFill")) << b->textoDeErro;
    }
}

// The picture takes the last rows, and gives the terminal back whole at the end; a terminal
// without room for it and some messages above gets plain lines.
TEST(BarraSimulada, ODesenhoTemAsUltimasLinhasOuLinhasSimplesSeNaoCabe) {
    auto b = barra(L"", {L"ULO_BARRA_TERMINAL=1", L"COLUMNS=80", L"LINES=30"});
    EXPECT_NE(std::string::npos, b->textoDeErro.find("\x1b[1;27r")) << b->textoDeErro;
    EXPECT_NE(std::string::npos, b->textoDeErro.find("\x1b[28;1H0 BackgroundFill")) << b->textoDeErro;
    EXPECT_NE(std::string::npos, b->textoDeErro.find("\x1b[30;1Hmostra FF202020")) << b->textoDeErro;
    EXPECT_NE(std::string::npos, b->textoDeErro.find("\x1b[r")) << b->textoDeErro;
    auto baixo = barra(L"", {L"ULO_BARRA_TERMINAL=1", L"COLUMNS=80", L"LINES=5"});
    EXPECT_EQ(std::string::npos, baixo->textoDeErro.find('\x1b')) << baixo->textoDeErro;
    EXPECT_NE(std::string::npos, baixo->textoDeErro.find("barra 0  BackgroundFill  cor FF202020")) << baixo->textoDeErro;
}

// Told to restart with no taskbar running: under Wine the message names the prefix looked in,
// or says that without WINEPREFIX Wine uses ~/.wine.
TEST(BarraSimulada, SemBarraParaControlarDizOPrefixo) {
    for (const auto& [ambiente, esperado] :
         {std::pair<std::wstring, std::string>{L"WINEPREFIX=/um/prefixo", "no prefixo do Wine /um/prefixo (a barra corre noutro?)"},
          std::pair<std::wstring, std::string>{L"WINEPREFIX=", "sem WINEPREFIX o Wine usa ~/.wine"}}) {
        auto b = lancar(L"barra-simulada.exe", L"--reiniciar", {ambiente});
        EXPECT_EQ(1u, b->esperar()) << b->textoDeErro;
        EXPECT_NE(std::string::npos, b->textoDeErro.find("não há nenhuma janela Shell_TrayWnd a quem o dizer")) << b->textoDeErro;
        EXPECT_NE(std::string::npos, b->textoDeErro.find(esperado)) << b->textoDeErro;
    }
}

TEST(BarraSimulada, UmaDllQueNaoCarregaENomeadaComOSentidoDoCodigo) {
    auto b = lancar(L"barra-simulada.exe", L"--sem-tela --duracao 5 --dll Z:\\nao\\existe\\nada.dll");
    EXPECT_EQ(1u, b->esperar()) << b->textoDeErro;
    EXPECT_NE(std::string::npos, b->textoDeErro.find("Z:\\nao\\existe\\nada.dll")) << b->textoDeErro;
    EXPECT_NE(std::string::npos, b->textoDeErro.find("0x8007007E (o módulo não foi encontrado")) << b->textoDeErro;
}

// The command line another process was started with, read from its process parameters.
std::wstring linhaDeComandoDe(DWORD pid) {
    Handle p(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!p.get()) return L"(sem acesso ao processo)";
    PROCESS_BASIC_INFORMATION pbi{};
    ULONG n = 0;
    if (NtQueryInformationProcess(p.get(), ProcessBasicInformation, &pbi, sizeof pbi, &n) != 0) return L"(sem PEB)";
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parametros{};
    SIZE_T lidos = 0;
    if (!ReadProcessMemory(p.get(), pbi.PebBaseAddress, &peb, sizeof peb, &lidos) ||
        !ReadProcessMemory(p.get(), peb.ProcessParameters, &parametros, sizeof parametros, &lidos))
        return L"(PEB ilegível)";
    std::wstring linha(parametros.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!ReadProcessMemory(p.get(), parametros.CommandLine.Buffer, linha.data(), parametros.CommandLine.Length, &lidos))
        return L"(linha ilegível)";
    return linha;
}

DWORD processoDaBarra() {
    HWND j = FindWindowW(L"Shell_TrayWnd", nullptr);
    DWORD pid = 0;
    if (j) GetWindowThreadProcessId(j, &pid);
    return pid;
}

// Each restart hands its own --sucede and --epoca in place of the last one's: the command
// line keeps its length however many times the taskbar restarts.
TEST(BarraSimulada, OReinicioNaoFazCrescerALinhaDeComando) {
    auto b = lancar(L"barra-simulada.exe", L"--sem-componente --sem-tela --barras 1 --duracao 60");
    ASSERT_TRUE(b->esperarTexto("sem componente")) << b->textoDeErro;
    DWORD atual = GetProcessId(b->processo.get());
    std::vector<std::wstring> linhas;
    for (int i = 0; i < 3; ++i) {
        auto r = lancar(L"barra-simulada.exe", L"--reiniciar");
        ASSERT_EQ(0u, r->esperar()) << r->textoDeErro;
        DWORD nova = 0;
        const ULONGLONG limite = GetTickCount64() + prazoMs;
        while (((nova = processoDaBarra()) == 0 || nova == atual) && GetTickCount64() < limite) Sleep(20);
        ASSERT_NE(atual, nova) << "a barra não reiniciou";
        atual = nova;
        linhas.push_back(linhaDeComandoDe(atual));
        SCOPED_TRACE(estreito(linhas.back()));
        const std::wstring& l = linhas.back();
        EXPECT_NE(std::wstring::npos, l.find(L"--sucede ")) << estreito(l);
        EXPECT_EQ(l.find(L"--sucede"), l.rfind(L"--sucede")) << estreito(l);
        EXPECT_EQ(l.find(L"--epoca"), l.rfind(L"--epoca")) << estreito(l);
    }
    // The same line but for the process id after --sucede (its digits may differ).
    auto semProcesso = [](std::wstring l) {
        const auto i = l.find(L"--sucede ");
        if (i != std::wstring::npos) l.erase(i + 9, l.find(L' ', i + 9) - (i + 9));
        return l;
    };
    EXPECT_EQ(estreito(semProcesso(linhas.front())), estreito(semProcesso(linhas.back())));
    auto p = lancar(L"barra-simulada.exe", L"--parar");
    EXPECT_EQ(0u, p->esperar()) << p->textoDeErro;
    HANDLE ultima = OpenProcess(SYNCHRONIZE, FALSE, atual);
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(ultima, prazoMs)) << "a última barra não parou";
    if (ultima) CloseHandle(ultima);
}

}  // namespace
