// ulo-cor run as a separate process against pipes this test serves under unique names.
#include <gtest/gtest.h>

#include "tests/programs/filho_win.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace filho;

// The process id keeps simultaneous runs apart and the counter keeps the tests of one run apart:
// process 1234 gets names ending in 1234-1, 1234-2 and so on.
std::wstring canoUnico() {
    static int n = 0;
    return L"\\\\.\\pipe\\ulo-cor-teste-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++n);
}

// Covers the common case; a test that needs the further parameters, such as an input already at
// its end, calls filho::lancar itself.
std::unique_ptr<Filho> lancar(const std::wstring& argumentos) { return filho::lancar(L"ulo-cor.exe", argumentos); }

// One inbound instance, served with overlapped I/O so that every wait is bounded.
class Servidor {
public:
    // The instance is listening when the constructor returns, so a client launched afterwards
    // finds it. With instancias at 1 and that one taken, further clients find the pipe busy.
    explicit Servidor(const std::wstring& nome, DWORD instancias = PIPE_UNLIMITED_INSTANCES) {
        *cano_.put() = CreateNamedPipeW(nome.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                        instancias, 0, 4096, 0, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, cano_.get()) << "CreateNamedPipe: " << GetLastError();
        *evento_.put() = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // One event serves both the connection and the reads, so only one operation may be pending
        // at a time.
        ov_.hEvent = evento_.get();
        ligar();
    }
    // A pending connection or read still refers to ov_, so it is cancelled before the members go.
    // CancelIo reaches only operations started by the calling thread, so the object must be
    // destroyed on the thread that used it.
    ~Servidor() { CancelIo(cano_.get()); }

    // True once a client has opened the instance; waits at most `ms`.
    bool ligado(DWORD ms = prazoMs) {
        // Once connected, the event belongs to the reads and says nothing more about the
        // connection, so the answer is remembered.
        if (ligado_) return true;
        // A timeout leaves the connection request pending, so a later call can wait again. With ms
        // at 0 this only looks.
        if (WaitForSingleObject(evento_.get(), ms) != WAIT_OBJECT_0) return false;
        DWORD n = 0;
        ligado_ = GetOverlappedResult(cano_.get(), &ov_, &n, FALSE) != 0;
        return ligado_;
    }
    // Reads until `fim` has arrived or the client closed; false when neither came in time.
    bool ler(std::string& recebido, const std::string& fim = {}) {
        // Adds to recebido without clearing it, so text left from an earlier call counts in the
        // search for fim.
        if (!ligado()) return false;
        // One deadline for all the reads together, so a client sending a byte at a time cannot
        // stretch it. The wait for the connection, just above, has its own.
        const ULONGLONG limite = GetTickCount64() + prazoMs;
        while (fim.empty() || recebido.find(fim) == std::string::npos) {
            char buf[256];
            DWORD n = 0;
            ResetEvent(evento_.get());
            // The byte count is not asked for here: an overlapped read reports it through
            // GetOverlappedResult, whether it finished at once or was pending.
            if (!ReadFile(cano_.get(), buf, sizeof buf, nullptr, &ov_)) {
                const DWORD e = GetLastError();
                // The client closed its end. That is the wanted outcome when no fim was given, and
                // a failure when fim never came.
                if (e == ERROR_BROKEN_PIPE) {
                    fechou_ = true;
                    return fim.empty();
                }
                if (e != ERROR_IO_PENDING) return false;
                const ULONGLONG agora = GetTickCount64();
                // The deadline is compared first because the subtraction is unsigned: past the
                // limit it would wrap round to a huge wait.
                if (agora >= limite || WaitForSingleObject(evento_.get(), DWORD(limite - agora)) != WAIT_OBJECT_0) {
                    // buf lives on the stack, so the pending read is cancelled before the function
                    // returns.
                    CancelIo(cano_.get());
                    return false;
                }
            }
            if (!GetOverlappedResult(cano_.get(), &ov_, &n, FALSE)) {
                // The close can also arrive while the read is pending, and then it shows up here
                // and not in ReadFile.
                if (GetLastError() == ERROR_BROKEN_PIPE) {
                    fechou_ = true;
                    return fim.empty();
                }
                return false;
            }
            // A byte pipe keeps no message boundaries: a chunk may hold half a line or several,
            // which is why fim is searched for in all the text so far.
            recebido.append(buf, n);
        }
        return true;
    }
    // Turns true only when ler meets the close, so it needs a ler that reads to the end; libertar
    // does not reset it.
    bool fechou() const { return fechou_; }
    // Lets the client go and waits for the next one.
    void libertar() {
        // The instance has to be disconnected before it can listen again, even if the client has
        // already closed its handle.
        DisconnectNamedPipe(cano_.get());
        // Cleared before ligar, which may set it again at once.
        ligado_ = false;
        ligar();
    }

private:
    void ligar() {
        ResetEvent(evento_.get());
        // An overlapped ConnectNamedPipe returns zero even when all is well; the error code tells
        // the cases apart.
        if (!ConnectNamedPipe(cano_.get(), &ov_)) {
            const DWORD e = GetLastError();
            // The client opened the pipe before this call. No completion will follow, so the flag
            // and the event are set by hand.
            if (e == ERROR_PIPE_CONNECTED) {
                ligado_ = true;
                SetEvent(evento_.get());
            } else {
                EXPECT_EQ(DWORD(ERROR_IO_PENDING), e);
            }
        }
    }

    Handle cano_, evento_;
    // The system writes here while an operation is pending, so the object must stay at one
    // address.
    OVERLAPPED ov_{};
    bool ligado_ = false, fechou_ = false;
};

TEST(UloCor, EntradasInvalidasNaoEnviamNadaESaem2) {
    const std::wstring casos[] = {L"", L"0078d", L"0078d70", L"12g456", L"azul", L"Normal", L"cor 0078d7",
                                  L"--espera x normal", L"--espera", L"--nada 0078d7", L"0078d7 normal"};
    for (const std::wstring& c : casos) {
        SCOPED_TRACE("argumentos: " + estreito(c));
        const std::wstring nome = canoUnico();
        // The pipe is really there, so a client that does not connect stayed away because of its
        // arguments. The empty row passes --cano alone, with no colour.
        Servidor s(nome);
        auto f = lancar(L"--cano " + nome + L" " + c);
        EXPECT_EQ(2u, f->esperar()) << f->textoDeErro;
        EXPECT_NE(std::string::npos, f->textoDeErro.find("ulo-cor: ")) << f->textoDeErro;
        // The process has ended, so a connection would already show and no waiting is needed.
        EXPECT_FALSE(s.ligado(0)) << "ulo-cor ligou-se apesar do erro";
    }
}

TEST(UloCor, SemComponenteDizOCanoESai1) {
    const std::wstring nome = canoUnico();  // nobody serves it
    auto f = lancar(L"--cano " + nome + L" 0078d7");
    // Code 1 is for a pipe that cannot be reached, against 2 for arguments that are refused.
    EXPECT_EQ(1u, f->esperar()) << f->textoDeErro;
    EXPECT_NE(std::string::npos, f->textoDeErro.find(estreito(nome))) << f->textoDeErro;
    EXPECT_NE(std::string::npos, f->textoDeErro.find("nenhum componente")) << f->textoDeErro;
}

// A file given as --cano, by each name that leads to it: refused before anything is opened,
// and the file keeps its bytes.
TEST(UloCor, UmFicheiroComoCanoERecusadoENadaLheEEscrito) {
    wchar_t pasta[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, pasta);
    const std::wstring caminho = std::wstring(pasta) + L"vitima-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    const std::string original = "conteudo que fica\n";
    for (const std::wstring& nome : {L"\\\\?\\" + caminho, L"\\\\.\\" + caminho, L"\\\\.\\pipe\\..\\" + caminho}) {
        SCOPED_TRACE(estreito(nome));
        // Written anew for each name, so damage done under one name cannot affect the next check.
        Handle f(CreateFileW(caminho.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(f.get(), original.data(), DWORD(original.size()), &n, nullptr)) << GetLastError();
        // Opened with no sharing, so it must be closed before the launch; otherwise the sharing
        // lock, and not ulo-cor, could be what protects the file.
        f.fechar();
        // Quoted because the temporary folder may have spaces in its path.
        auto c = lancar(L"--cano \"" + nome + L"\" ff8000");
        EXPECT_EQ(2u, c->esperar()) << c->textoDeErro;
        EXPECT_NE(std::string::npos, c->textoDeErro.find("não é um cano")) << c->textoDeErro;
        EXPECT_EQ(std::string::npos, c->textoDeErro.find("a segurar")) << c->textoDeErro;
        char buf[64] = {};
        Handle l(CreateFileW(caminho.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        n = 0;
        // Up to 63 bytes, more than the 18 written, so appended text would be noticed too.
        ReadFile(l.get(), buf, sizeof buf - 1, &n, nullptr);
        EXPECT_EQ(original, std::string(buf, n));
    }
    DeleteFileW(caminho.c_str());
}

TEST(UloCor, SeguraACorAteAoFimDaEntrada) {
    const std::wstring nome = canoUnico();
    Servidor s(nome);
    auto f = lancar(L"--cano " + nome + L" 0078D7");
    std::string recebido;
    ASSERT_TRUE(s.ler(recebido, "\n")) << "recebido: " << recebido;
    EXPECT_EQ("cor 0078D7\n", recebido);
    // A zero wait that times out means the process is still running, that is, holding the
    // connection.
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(f->processo.get(), 0)) << "saiu sem segurar a cor";
    // This is the only writing end the test holds; closing it is how ulo-cor sees the end of its
    // input.
    f->entrada.fechar();
    // Without fim this reads until the close. recebido keeps the first line, so the comparison
    // below also shows that nothing more was sent on leaving.
    ASSERT_TRUE(s.ler(recebido));
    EXPECT_TRUE(s.fechou());
    EXPECT_EQ("cor 0078D7\n", recebido);
    EXPECT_EQ(0u, f->esperar()) << f->textoDeErro;
}

TEST(UloCor, EncaminhaAsLinhasValidasDaEntrada) {
    const std::wstring nome = canoUnico();
    Servidor s(nome);
    auto f = lancar(L"--cano " + nome + L" -");
    // Three of the six lines get through: the first loses its carriage return, normal loses its
    // spaces, and the last is sent although it has no newline. The blank one is skipped without a
    // word; azul and the five-digit colour are named in the error text.
    const std::string entrada = "cor ff8000\r\nazul\n\n  normal \ncor 12345\ncor 0078d7";  // last line unfinished
    DWORD escritos = 0;
    ASSERT_TRUE(WriteFile(f->entrada.get(), entrada.data(), DWORD(entrada.size()), &escritos, nullptr));
    f->entrada.fechar();
    std::string recebido;
    ASSERT_TRUE(s.ler(recebido)) << "recebido: " << recebido;
    EXPECT_TRUE(s.fechou());
    EXPECT_EQ("cor ff8000\nnormal\ncor 0078d7\n", recebido);
    EXPECT_EQ(0u, f->esperar()) << f->textoDeErro;
    EXPECT_NE(std::string::npos, f->textoDeErro.find("azul")) << f->textoDeErro;
    EXPECT_NE(std::string::npos, f->textoDeErro.find("12345")) << f->textoDeErro;
}

TEST(UloCor, EsperaSeguraSemOlharParaAEntrada) {
    const std::wstring nome = canoUnico();
    Servidor s(nome);
    auto f = lancar(L"--cano " + nome + L" --espera 0.2 normal");  // standard input stays open
    std::string recebido;
    ASSERT_TRUE(s.ler(recebido)) << "recebido: " << recebido;
    EXPECT_TRUE(s.fechou());
    EXPECT_EQ("normal\n", recebido);
    // f->entrada has not been closed, so the end of the input cannot be what made it leave.
    EXPECT_EQ(0u, f->esperar()) << f->textoDeErro;
}

TEST(UloCor, InstanciasOcupadas) {
    const std::wstring nome = canoUnico();
    Servidor s(nome, 1);
    // The only instance is taken by another client.
    Handle outro(CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(INVALID_HANDLE_VALUE, outro.get()) << GetLastError();
    // Waits until the server has seen the other client, so the instance is surely taken before
    // ulo-cor starts.
    ASSERT_TRUE(s.ligado());

    // Busy for good: ulo-cor gives up after its bounded wait.
    {
        auto f = lancar(L"--cano " + nome + L" 0078d7");
        EXPECT_EQ(1u, f->esperar()) << f->textoDeErro;
        EXPECT_NE(std::string::npos, f->textoDeErro.find("ocupadas")) << f->textoDeErro;
    }
    // Freed while it waits: it gets the instance and sends.
    auto f = lancar(L"--cano " + nome + L" --espera 0 0078d7");
    Sleep(500);  // lets it meet the busy instance first; the outcome does not depend on it
    // Closing the client's end does not free the instance by itself; libertar then disconnects it
    // and listens again.
    outro.fechar();
    s.libertar();
    std::string recebido;
    ASSERT_TRUE(s.ler(recebido)) << "recebido: " << recebido;
    EXPECT_EQ("cor 0078d7\n", recebido);
    EXPECT_EQ(0u, f->esperar()) << f->textoDeErro;
}

TEST(UloCor, EsperaUmPoucoPorUmCanoQueAindaNaoExiste) {
    // A server between two instances has none for a moment; ulo-cor must not take that
    // for a missing component.
    const std::wstring nome = canoUnico();
    auto f = lancar(L"--cano " + nome + L" 0078d7");
    Sleep(300);
    Servidor s(nome);
    // On failure the input is closed first, so that a process still waiting on it can end and its
    // exit code can go into the message.
    if (!s.ligado(5000)) {
        f->entrada.fechar();
        FAIL() << "ulo-cor não se ligou; saiu com " << f->esperar() << ": " << f->textoDeErro;
    }
    std::string recebido;
    ASSERT_TRUE(s.ler(recebido, "\n")) << "recebido: " << recebido;
    EXPECT_EQ("cor 0078d7\n", recebido);
    f->entrada.fechar();
    EXPECT_EQ(0u, f->esperar()) << f->textoDeErro;
}

TEST(UloCor, QuandoALigacaoCaiEsperaQueOCanoVolteEReenviaOPedido) {
    const std::wstring nome = canoUnico();
    auto f = lancar(L"--cano " + nome + L" -");
    // Returns whether the write worked, so that each use can be asserted. The input stays open
    // between lines, as it would with a person typing.
    auto escrever = [&](const std::string& linha) {
        DWORD n = 0;
        return WriteFile(f->entrada.get(), linha.data(), DWORD(linha.size()), &n, nullptr) != 0;
    };
    std::string recebido;
    {
        Servidor s(nome);
        ASSERT_TRUE(escrever("cor ff8000\n"));
        ASSERT_TRUE(s.ler(recebido, "\n")) << "recebido: " << recebido;
        EXPECT_EQ("cor ff8000\n", recebido);
    }  // the server goes: its end of the connection closes
    // The next line finds the connection broken; the pipe comes back a little later.
    ASSERT_TRUE(escrever("cor 0078d7\n"));
    // Waits until ulo-cor has noticed the loss. A server started earlier could take the line
    // before the break was reported, and the reconnection would go untested.
    ASSERT_TRUE(f->esperarTexto("caiu")) << f->textoDeErro;
    Sleep(200);
    Servidor s(nome);
    // It still holds the first line, whose newline would make ler return at once.
    recebido.clear();
    ASSERT_TRUE(s.ler(recebido, "\n")) << "recebido: " << recebido << "; ulo-cor: " << f->textoDeErro;
    // Only the line that met the broken connection is sent again, not the one delivered before.
    EXPECT_EQ("cor 0078d7\n", recebido);
    EXPECT_TRUE(f->esperarTexto("religado")) << f->textoDeErro;
    f->entrada.fechar();
    EXPECT_EQ(0u, f->esperar()) << f->textoDeErro;
}

TEST(UloCor, ComEsperaUmaLigacaoQueCaiNaoEReatada) {
    // The timed forms are unchanged: a refused write ends the client with 1.
    const std::wstring nome = canoUnico();
    // The same steps as in the test before, but with a wait given: the second write ends the
    // process instead of starting a reconnection.
    auto f = lancar(L"--cano " + nome + L" --espera 30 -");
    std::string recebido;
    {
        Servidor s(nome);
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(f->entrada.get(), "normal\n", 7, &n, nullptr));
        ASSERT_TRUE(s.ler(recebido, "\n")) << "recebido: " << recebido;
    }
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(f->entrada.get(), "normal\n", 7, &n, nullptr));
    EXPECT_EQ(1u, f->esperar()) << f->textoDeErro;
    EXPECT_NE(std::string::npos, f->textoDeErro.find("fechou a ligação")) << f->textoDeErro;
}

}  // namespace

namespace {

TEST(UloCor, DizQueCorSeguraEmQueCanoEQuandoALarga) {
    const std::wstring nome = canoUnico();
    Servidor s(nome);
    auto f = lancar(L"--cano " + nome + L" 0078d7");
    std::string recebido;
    ASSERT_TRUE(s.ler(recebido, "\n")) << "recebido: " << recebido;
    // The error text travels by another route than the pipe, so having read the colour does not
    // mean the announcement has arrived; hence the wait.
    ASSERT_TRUE(f->esperarTexto("ulo-cor: a segurar 0078D7 em " + estreito(nome) + ", até Ctrl-C")) << f->textoDeErro;
    EXPECT_EQ(std::string::npos, f->textoDeErro.find("larguei")) << "largou antes do fim: " << f->textoDeErro;
    f->entrada.fechar();
    EXPECT_EQ(0u, f->esperar()) << f->textoDeErro;
    EXPECT_NE(std::string::npos, f->textoDeErro.find("ulo-cor: larguei 0078D7")) << f->textoDeErro;
    EXPECT_EQ(std::string::npos, f->textoDeErro.find("já estava no fim")) << "a entrada teve dados? " << f->textoDeErro;
}

TEST(UloCor, ComEsperaDizQuantoTempoSegura) {
    const std::wstring nome = canoUnico();
    Servidor s(nome);
    auto f = lancar(L"--cano " + nome + L" --espera 0.2 \"#FF8000\"");
    std::string recebido;
    ASSERT_TRUE(s.ler(recebido, "\n")) << "recebido: " << recebido;
    EXPECT_EQ("cor FF8000\n", recebido);
    EXPECT_EQ(0u, f->esperar()) << f->textoDeErro;
    EXPECT_NE(std::string::npos, f->textoDeErro.find("a segurar FF8000 em " + estreito(nome) + " durante 0.2 s"))
        << f->textoDeErro;
    EXPECT_NE(std::string::npos, f->textoDeErro.find("larguei FF8000")) << f->textoDeErro;
}

TEST(UloCor, AvisaQuandoAEntradaJaEstaNoFim) {
    const std::wstring nome = canoUnico();
    Servidor s(nome);
    // The input is at its end from the start, so the colour is sent and let go at once, and the
    // warning points to --espera.
    auto f = filho::lancar(L"ulo-cor.exe", L"--cano " + nome + L" 0078d7", {}, {}, true);  // as </dev/null
    std::string recebido;
    ASSERT_TRUE(s.ler(recebido)) << "recebido: " << recebido;
    EXPECT_TRUE(s.fechou());
    EXPECT_EQ("cor 0078d7\n", recebido);
    EXPECT_EQ(0u, f->esperar()) << f->textoDeErro;
    EXPECT_NE(std::string::npos, f->textoDeErro.find("a entrada padrão já estava no fim")) << f->textoDeErro;
    EXPECT_NE(std::string::npos, f->textoDeErro.find("--espera S")) << f->textoDeErro;
}

TEST(UloCor, NormalEnviaESaiLogoDizendoQueSoRetiraODestaLigacao) {
    // Standard input stays open and there is no --espera: it must not hold the connection.
    for (const wchar_t* argumentos : {L" normal", L" --espera 30 normal"}) {
        SCOPED_TRACE(estreito(argumentos));
        const std::wstring nome = canoUnico();
        Servidor s(nome);
        auto f = lancar(L"--cano " + nome + argumentos);
        std::string recebido;
        ASSERT_TRUE(s.ler(recebido)) << "recebido: " << recebido;
        EXPECT_TRUE(s.fechou());
        EXPECT_EQ("normal\n", recebido);
        // Five seconds is well below the 30 of the second round, so a wait that was honoured would
        // fail here.
        EXPECT_EQ(0u, f->esperar(5000)) << f->textoDeErro;
        for (const std::string& t : {"enviei normal a " + estreito(nome) + " e saí", std::string("só o pedido da própria ligação"),
                                     std::string("outro cliente segura fica até ele enviar normal ou sair")})
            EXPECT_NE(std::string::npos, f->textoDeErro.find(t)) << "falta \"" << t << "\" em: " << f->textoDeErro;
        // These phrases belong to holding a colour, which normal does not do.
        for (const char* t : {"larguei", "--espera S", "já estava no fim"})
            EXPECT_EQ(std::string::npos, f->textoDeErro.find(t)) << t << " em: " << f->textoDeErro;
    }
}

TEST(UloCor, AEntradaAceitaAsFormasDoArgumentoEDizOQueEnvia) {
    const std::wstring nome = canoUnico();
    Servidor s(nome);
    auto f = lancar(L"--cano " + nome + L" -");
    // Three spellings of a colour become the same kind of command. The fourth has five digits and
    // is refused without stopping the lines after it.
    const std::string entrada = "cor #00ff00\n#FF8000\n0078d7\ncor #12345\nnormal\n";
    DWORD escritos = 0;
    ASSERT_TRUE(WriteFile(f->entrada.get(), entrada.data(), DWORD(entrada.size()), &escritos, nullptr));
    f->entrada.fechar();
    std::string recebido;
    ASSERT_TRUE(s.ler(recebido)) << "recebido: " << recebido;
    EXPECT_EQ("cor 00ff00\ncor FF8000\ncor 0078d7\nnormal\n", recebido);
    EXPECT_EQ(0u, f->esperar()) << f->textoDeErro;
    // The report quotes the line as sent, not as typed: #FF8000 appears as cor FF8000.
    for (const char* t : {"ulo-cor: enviada: cor 00ff00\n", "ulo-cor: enviada: cor FF8000\n", "ulo-cor: enviada: cor 0078d7\n",
                          "ulo-cor: enviada: normal\n", "\"#12345\" não é uma cor"})
        EXPECT_NE(std::string::npos, f->textoDeErro.find(t)) << "falta \"" << t << "\" em: " << f->textoDeErro;
}

// SetConsoleOutputCP would change the code page of the console the user started them in,
// and it stays changed after they end.
TEST(Programas, NaoMudamACodificacaoDaConsola) {
    // A console of the test's own, which the programs inherit; the test's output stays where it was.
    const HANDLE entrada = GetStdHandle(STD_INPUT_HANDLE), saida = GetStdHandle(STD_OUTPUT_HANDLE),
                 erro = GetStdHandle(STD_ERROR_HANDLE);
    // A process can have only one console, so the current one is given up before a new one is
    // made.
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    // AllocConsole points the standard handles at the new console; the saved ones are put back so
    // that the results still go where they went before.
    SetStdHandle(STD_INPUT_HANDLE, entrada);
    SetStdHandle(STD_OUTPUT_HANDLE, saida);
    SetStdHandle(STD_ERROR_HANDLE, erro);
    for (const wchar_t* programa : {L"ulo-cor.exe", L"ulo-anexar.exe", L"barra-simulada.exe"}) {
        SCOPED_TRACE(estreito(programa));
        // Set again for each program, so that one that changes it does not spoil the check of the
        // next.
        ASSERT_TRUE(SetConsoleOutputCP(850)) << GetLastError();
        auto f = filho::lancar(programa, L"--help");
        EXPECT_EQ(0u, f->esperar()) << f->textoDeErro;
        // The code page belongs to the console and not to a process, so a change made by the child
        // would be visible here after it ended.
        EXPECT_EQ(850u, GetConsoleOutputCP());
    }
    // The console stays: under Wine, freeing it also cuts the test's own output, and the one
    // the test had before (none) cannot be given back. The programs launched later inherit
    // a console either way.
}

TEST(UloCor, AcentosChegamAUmCanoEmUtf8) {
    // The argument is refused before any pipe matters, so this needs no server and only the error
    // text is looked at.
    auto f = lancar(L"azul");
    EXPECT_EQ(2u, f->esperar()) << f->textoDeErro;
    // "não é": the UTF-8 bytes, not their code-page mangling.
    EXPECT_NE(std::string::npos, f->textoDeErro.find("n\xC3\xA3o \xC3\xA9 uma cor")) << f->textoDeErro;
}

}  // namespace
