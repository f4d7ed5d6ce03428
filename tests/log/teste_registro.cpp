/*
 * Tests the log through the file it leaves: cases call registrar and compare the bytes found, from
 * the UTF-8 mark to the closing CR LF. The fixture prepares the folders and fixes the clock, so
 * that prefixes are predictable, and TearDown undoes both. Between calls the cases change what the
 * log meets, such as a file emptied, removed, held or grown too big, or a folder gone, and check
 * which lines survive.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/mensagens.h"
#include "log/registro.h"
#include "log/relogio_do_registro.h"
#include "tests/log/ambiente.h"

namespace fs = std::filesystem;

namespace {

const std::string bom = "\xEF\xBB\xBF";
const std::string prefixo = ambiente::prefixoFixo;

// The bytes of a small file; a large one is only described, never read into memory.
std::string ler(const fs::path& arquivo) {
    std::error_code e;
    // A missing file sets e, which skips the size test; the stream then fails to open and the
    // result is empty.
    const auto tamanho = fs::file_size(arquivo, e);
    if (!e && tamanho > 1000000) return "<" + std::to_string(tamanho) + " bytes>";
    std::ifstream f(arquivo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void gravar(const fs::path& arquivo, const std::string& bytes) {
    std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::size_t contar(const std::string& texto, const std::string& parte) {
    std::size_t n = 0;
    for (auto p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

// Each test starts with an empty application-identifier folder and a fixed clock.
class Registro : public ::testing::Test, protected ambiente::RegistroIsolado {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, so descartar may run with
        // aplicativo still empty.
        ASSERT_EQ(preparar(), "");
        pasta = aplicativo / L"barra";
        arquivo = pasta / L"registro.txt";
    }
    void TearDown() override { descartar(); }

    fs::path pasta, arquivo;
};

TEST_F(Registro, LinhaComPrefixoBomEFimCrLf) {
    registrar(L"primeira");
    registrar(mensagens::acheiNaBarra, L"BackgroundFill", std::size_t{2});
    // The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
    // and the "a" of "as" is one.
    EXPECT_EQ(ler(arquivo), bom + prefixo + "primeira\r\n" + prefixo + "achei BackgroundFill na barra (2 pe\xC3\xA7" "as)\r\n");
}

// A line feed inside an argument becomes CR LF, and what follows it gets no prefix of its own: the
// last call fills two lines of the file.
TEST_F(Registro, TextoEmUtf8) {
    registrar(L"%s", L"pe\u00e7as");
    registrar(mensagens::pecaSemFila, std::wstring(L"x"));
    registrar(L"%s|%s", std::wstring(sizeof(wchar_t) == 2 ? L"\xD83D\xDE00" : L"\U0001F600"), L"a\nb");
    EXPECT_EQ(ler(arquivo), bom + prefixo + "\x70\x65\xC3\xA7\x61\x73\r\n" +                                  //
                                prefixo + "pe\xC3\xA7" "a x sem fila de tela \xE2\x80\x94 ignorada\r\n" +  //
                                prefixo + "\xF0\x9F\x98\x80|a\r\nb\r\n");
}

TEST_F(Registro, RelogioEProcessoReais) {
    // Null brings back the real clock and process number, so the date and time can be checked only
    // by shape and range.
    registro::definirRelogioDoRegistro(nullptr);
    registrar(L"agora");
    // m keeps positions inside this string, so it must outlive the checks below.
    const std::string conteudo = ler(arquivo);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(conteudo, m, std::regex("\xEF\xBB\xBF(\\d\\d)/(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)\\.\\d{3} \\[(\\d+)\\] agora\r\n")))
        << conteudo;
    EXPECT_GE(std::stoi(m[1]), 1);
    EXPECT_LE(std::stoi(m[1]), 31);
    EXPECT_GE(std::stoi(m[2]), 1);
    EXPECT_LE(std::stoi(m[2]), 12);
    EXPECT_LE(std::stoi(m[3]), 23);
    EXPECT_EQ(std::stoul(m[6]), ambiente::processoAtual());
}

TEST_F(Registro, BomSoNoInicioDeArquivoNovoOuVazio) {
    registrar(L"um");
    registrar(L"dois");
    EXPECT_EQ(ler(arquivo), bom + prefixo + "um\r\n" + prefixo + "dois\r\n");

    // Whether the mark is written depends on the file as found, not on having written one before.
    gravar(arquivo, "");
    registrar(L"tres");
    EXPECT_EQ(ler(arquivo), bom + prefixo + "tres\r\n");

    // A file that is not empty gets no mark, even without one of its own.
    gravar(arquivo, "antigo\r\n");
    registrar(L"quatro");
    EXPECT_EQ(ler(arquivo), "antigo\r\n" + prefixo + "quatro\r\n");
}

// The limit applies to the size found before writing: at 200000 bytes the line is still appended
// and the file ends above the limit, while at 200001 it starts over with the mark and the new
// line.
TEST_F(Registro, LimiteDeTamanho) {
    const std::string linha = prefixo + "depois\r\n";
    fs::create_directory(pasta);
    struct Caso {
        std::size_t tamanho;
        bool apagado;
    } casos[] = {{199999, false}, {200000, false}, {200001, true}, {300000, true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tamanho);
        const std::string antes(c.tamanho, 'a');
        gravar(arquivo, antes);
        registrar(L"depois");
        const std::string depois = ler(arquivo);
        if (c.apagado)
            EXPECT_EQ(depois, bom + linha);
        else
            EXPECT_TRUE(depois == antes + linha) << "size now " << depois.size();
    }
    // The size is read whole: a file whose low 32 bits of size are small is still too big.
    ambiente::criarComTamanho(arquivo, (std::uint64_t{1} << 32) + 100);
    // criarComTamanho reports no failure, so the size is confirmed first. Cut to 32 bits it would
    // read as 100, well under the limit.
    ASSERT_EQ(fs::file_size(arquivo), (std::uintmax_t{1} << 32) + 100);
    registrar(L"depois");
    EXPECT_EQ(ler(arquivo), bom + linha);
}

TEST_F(Registro, ArquivoApagadoRecriado) {
    registrar(L"um");
    ASSERT_TRUE(fs::remove(arquivo));
    registrar(L"dois");
    EXPECT_EQ(ler(arquivo), bom + prefixo + "dois\r\n");
    // The folder is created again as well.
    fs::remove_all(pasta);
    registrar(L"tres");
    EXPECT_EQ(ler(arquivo), bom + prefixo + "tres\r\n");
}

// The barra folder and the file are made on demand, but the application folder must already exist;
// without it the line is dropped.
TEST_F(Registro, SemPastaDoAplicativoNadaECriado) {
    fs::remove_all(aplicativo);
    registrar(L"perdida");
    registrar(mensagens::canoAberto, L"x");
    EXPECT_FALSE(fs::exists(aplicativo));
    EXPECT_FALSE(fs::exists(arquivo));
}

#ifndef _WIN32
// The local folder is looked up once: another one named later is not used while the one known
// is there; once it has gone, the line looks it up again at once and is not lost.
TEST_F(Registro, PastaLocalProcuradaUmaVezEDeNovoQuandoNaoServe) {
    registrar(L"um");
    // local and arquivo still name the first folder, which the log has remembered since "um".
    const fs::path outra = ambiente::prepararPastaLocal();  // names it as the local folder now
    ASSERT_FALSE(outra.empty());
    ASSERT_TRUE(fs::create_directory(outra / registro::identificadorDoAplicativo));
    const fs::path noutra = outra / registro::identificadorDoAplicativo / L"barra" / L"registro.txt";
    registrar(L"dois");
    EXPECT_EQ(ler(arquivo), bom + prefixo + "um\r\n" + prefixo + "dois\r\n");
    EXPECT_FALSE(fs::exists(noutra)) << "looked up again while the known folder served";
    fs::remove_all(aplicativo);
    registrar(L"perdida");  // the known folder is there: a missing application folder loses the line
    fs::remove_all(local);  // the known folder has gone: looked up again
    registrar(L"tres");
    EXPECT_EQ(ler(noutra), bom + prefixo + "tres\r\n");
    std::error_code e;
    // TearDown removes only the folder in local, so this second one is removed here.
    fs::remove_all(outra, e);
}
#endif

TEST_F(Registro, ArquivoPresoPerdeALinha) {
    registrar(L"um");
    {
        // The inner block bounds the hold: preso lets go of the file at its end, before "dois".
        // The line refused meanwhile is dropped, not kept for later.
        ambiente::Preso preso(arquivo);
        ASSERT_TRUE(preso.preso());
        registrar(L"perdida");
    }
    registrar(L"dois");
    EXPECT_EQ(ler(arquivo), bom + prefixo + "um\r\n" + prefixo + "dois\r\n");
}

// The two threads' lines may interleave in any order, but each line must stay whole and each
// thread's own lines in sequence. The texts differ in bytes, 300 against 600, as the cedilla takes
// two.
TEST_F(Registro, DuasThreadsLinhasInteiras) {
    constexpr int porThread = 100;
    const std::wstring a(300, L'a'), b(300, L'\u00e7');
    auto escrever = [](const std::wstring* texto) {
        for (int i = 0; i < porThread; ++i) registrar(L"%s %d", *texto, i);
    };
    std::thread t1(escrever, &a), t2(escrever, &b);
    t1.join();
    t2.join();

    std::string conteudo = ler(arquivo);
    ASSERT_EQ(conteudo.compare(0, 3, bom), 0);
    std::istringstream linhas(conteudo.substr(3));
    const std::string textoA(300, 'a');
    std::string textoB;
    for (int i = 0; i < 300; ++i) textoB += "\xC3\xA7";
    int proximoA = 0, proximoB = 0;
    std::string linha;
    while (std::getline(linhas, linha)) {
        if (linha == prefixo + textoA + " " + std::to_string(proximoA) + "\r")
            ++proximoA;
        else if (linha == prefixo + textoB + " " + std::to_string(proximoB) + "\r")
            ++proximoB;
        else
            ADD_FAILURE() << "torn or out-of-order line: " << linha.substr(0, 80) << "... (" << linha.size() << " bytes)";
    }
    EXPECT_EQ(proximoA, porThread);
    EXPECT_EQ(proximoB, porThread);
    // Either thread may be the one to find no file, yet only one mark may be written.
    EXPECT_EQ(contar(conteudo, bom), 1u);
}

}  // namespace
