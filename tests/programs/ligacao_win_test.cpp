// The client's connection of programs/comum against pipes and files this test makes.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "programs/comum/ligacao_win.h"
#include "tests/apoio/apoio.h"

namespace {

using comum::Abertura;
using comum::Escrita;

std::wstring temporario(const std::wstring& nome) {
    wchar_t pasta[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, pasta);
    return std::wstring(pasta) + apoio::nomeUnico(nome);
}

// A name that leads to a file opens, but nothing is written to it.
TEST(Ligacao, UmFicheiroNaoEUmCanoENadaLheEEscrito) {
    const std::wstring caminho = temporario(L"vitima-") + L".txt";
    {
        std::ofstream f(caminho.c_str(), std::ios::binary);
        f << "conteudo original\n";
    }
    std::string dito = "nada";
    comum::Ligacao l(L"\\\\?\\" + caminho, nullptr, [&](const std::string& s) { dito = s; }, false);
    const Abertura a = l.abrir();
    EXPECT_EQ(int(Abertura::Erro), int(a));
    EXPECT_FALSE(l.aberto());
    EXPECT_EQ(Escrita::Caiu, l.escrever("cor ff8000\n"));
    EXPECT_NE(std::string::npos, dito.find("não é um cano")) << dito;
    std::ifstream f(caminho.c_str(), std::ios::binary);
    const std::string conteudo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    f.close();
    EXPECT_EQ("conteudo original\n", conteudo);
    DeleteFileW(caminho.c_str());
}

// A server that never reads fills the pipe and blocks the write: the stop event ends it.
TEST(Ligacao, PararAcabaComUmaEscritaBloqueada) {
    const std::wstring nome = L"\\\\.\\pipe\\" + apoio::nomeUnico(L"ligacao-mudo-");
    HANDLE servidor = CreateNamedPipeW(nome.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 4096, 0,
                                       nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, servidor) << GetLastError();
    HANDLE parar = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    comum::Ligacao l(nome, parar, {}, false);
    ASSERT_EQ(int(Abertura::Aberto), int(l.abrir())) << l.erro();

    std::atomic<int> resultado{-1};
    std::thread escritor([&] { resultado = int(l.escrever(std::string(1 << 20, 'x'))); });
    Sleep(300);
    EXPECT_EQ(-1, resultado.load()) << "a escrita acabou sem que o servidor lesse";
    SetEvent(parar);
    const bool acabou = apoio::esperarAte([&] { return resultado.load() != -1; }, 5000);
    EXPECT_TRUE(acabou) << "a escrita continua bloqueada depois do pedido de parar";
    if (!acabou) CloseHandle(servidor), servidor = nullptr;  // ends the write, so the thread can be joined
    escritor.join();
    EXPECT_EQ(int(Escrita::Parada), resultado.load());
    if (servidor) CloseHandle(servidor);
    CloseHandle(parar);
}

}  // namespace
