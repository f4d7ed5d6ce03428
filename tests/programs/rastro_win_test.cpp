// A corrupted trace given to linha-do-tempo, and clocks given to barra-simulada that no
// restart hands over, through the programs themselves.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

#include "tests/apoio/apoio.h"
#include "tests/programs/filho_win.h"

namespace {

using namespace filho;

std::wstring temporario(const std::wstring& nome) {
    wchar_t pasta[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, pasta);
    return std::wstring(pasta) + apoio::nomeUnico(nome);
}

std::string ler(const std::wstring& caminho) {
    std::ifstream f(caminho.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// One corrupted byte in a time ("23169E9"), and a time where adding a step changes nothing:
// both lines are named and skipped, and the last picture is replaced by a whole new one.
TEST(RastroCorrompido, LinhasComTemposImpossiveisSaoNomeadasEAImagemSaiInteira) {
    const std::wstring rastro = temporario(L"corrompido-") + L".jsonl";
    const std::wstring svg = temporario(L"corrompido-") + L".svg";
    {
        std::ofstream f(rastro.c_str(), std::ios::binary);
        f << "{\"t\":0,\"tipo\":\"inicio\",\"epoca\":1766600000000,\"processo\":42}\n"
             "{\"t\":23169E9,\"tipo\":\"cor\",\"barra\":0,\"elemento\":\"BackgroundFill\",\"cor\":\"FF0078D7\"}\n"
             "{\"t\":1e20,\"tipo\":\"fim\"}\n"
             "{\"t\":2500,\"tipo\":\"cor\",\"barra\":0,\"elemento\":\"BackgroundFill\",\"cor\":\"FF0078D7\"}\n"
             "{\"t\":3000,\"tipo\":\"fim\"}\n";
        std::ofstream s(svg.c_str(), std::ios::binary);
        s << "<svg>a última boa</svg>\n";
    }
    auto l = lancar(L"linha-do-tempo.exe", L"\"" + rastro + L"\" \"" + svg + L"\"");
    EXPECT_EQ(0u, l->esperar()) << l->textoDeErro;
    EXPECT_NE(std::string::npos, l->textoDeErro.find("linha 2: o tempo 2.3169e+13 ms não está entre 0 e 30 dias"))
        << l->textoDeErro;
    EXPECT_NE(std::string::npos, l->textoDeErro.find("linha 3: o tempo 1e+20 ms")) << l->textoDeErro;
    const std::string desenho = ler(svg);
    EXPECT_EQ(0u, desenho.rfind("<svg ", 0)) << desenho.substr(0, 200);
    EXPECT_NE(std::string::npos, desenho.find("</svg>")) << desenho.size() << " bytes";
    EXPECT_NE(std::string::npos, desenho.find("(3 s)")) << desenho.substr(0, 600);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((svg + L".novo").c_str()));
    DeleteFileW(rastro.c_str());
    DeleteFileW(svg.c_str());
}

// --epoca comes from a restart: a clock in the future never reached the end of --duracao,
// one of 1970 drew a picture of 56 years. Both are refused with exit 2, as a bad argument.
TEST(RastroCorrompido, EpocaQueNenhumReinicioDaERecusada) {
    wchar_t agora[32];
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const ULONGLONG v = (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    swprintf(agora, 32, L"%llu", (v - 116444736000000000ULL) / 10000);
    const std::wstring svg = temporario(L"epoca-") + L".svg";
    const struct {
        std::wstring argumentos;
        const char* texto;
    } casos[] = {
        {L"--epoca 1e15 --sucede 1", "não é um instante dos últimos 30 dias"},
        {L"--epoca 0 --sucede 1 --svg \"" + svg + L"\"", "não é um instante dos últimos 30 dias"},
        {std::wstring(L"--epoca ") + agora, "--epoca só vem de um reinício, com --sucede"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(estreito(c.argumentos));
        auto b = lancar(L"barra-simulada.exe", L"--sem-componente --sem-tela --barras 1 --duracao 1 " + c.argumentos);
        EXPECT_EQ(2u, b->esperar()) << b->textoDeErro;
        EXPECT_NE(std::string::npos, b->textoDeErro.find(c.texto)) << b->textoDeErro;
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(svg.c_str()));
    DeleteFileW(svg.c_str());
}

}  // namespace
