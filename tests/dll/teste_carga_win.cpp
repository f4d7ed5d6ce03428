// Under load: 254 clients of another process connected at once, each sending a stream of
// commands and leaving. Then, in the same run, the time from a client's write to the
// posted handler on the UI thread, beside the floor of a raw pipe write plus a queue post.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "programs/anfitriao/anfitriao.h"
#include "tests/dll/ajuda_win.h"
#include "tests/dll/processo_win.h"

#include <psapi.h>  // after windows.h

using namespace std::chrono_literals;

namespace {

double agoraUs() { return ajuda::agoraNs() / 1000.0; }

struct Figuras {
    double p50, p99;
};
Figuras figuras(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto q = [&](double p) { return v[std::min(v.size() - 1, std::size_t(p * (v.size() - 1) + 0.5))]; };
    return {q(0.50), q(0.99)};
}

bool mesmo(IUnknown* x, IUnknown* y) {
    Com<IUnknown> ux, uy;
    if (x) x->QueryInterface(IID_IUnknown, ux.putVoid());
    if (y) y->QueryInterface(IID_IUnknown, uy.putVoid());
    return ux.get() == uy.get();
}

bool tudoNormal(const Anfitriao& a) {
    for (std::size_t i = 0; i < a.barras().size(); ++i) {
        const auto& b = a.barras()[i];
        if (!mesmo(standin::preenchimentoDe(b.preenchimento.get()).get(), a.pincelOriginal(int(i), false).get())) return false;
        if (!mesmo(standin::preenchimentoDe(b.contorno.get()).get(), a.pincelOriginal(int(i), true).get())) return false;
        if (standin::temaDe(b.frame.get()) != standin::ElementTheme::Default) return false;
        if (standin::temaDe(b.bandeja.get()) != standin::ElementTheme::Default) return false;
    }
    return true;
}

// The floor: a client writes one line to a pipe of our own, a reader thread takes it and
// posts it to a waiting thread's queue; the time until that thread wakes.
std::vector<double> piso(int amostras) {
    const std::wstring nome = ajuda::canoUnico(L"piso");
    HandleDeArquivo servidor(CreateNamedPipeW(nome.c_str(), PIPE_ACCESS_INBOUND,
                                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                              PIPE_UNLIMITED_INSTANCES, 0, 4096, 0, nullptr));
    std::mutex trava;
    std::condition_variable cv;
    std::deque<int> fila;
    std::vector<double> acordou;
    std::thread leitor([&] {
        ConnectNamedPipe(servidor.get(), nullptr);
        char buf[256];
        DWORD n = 0;
        while (ReadFile(servidor.get(), buf, sizeof buf, &n, nullptr) && n > 0) {
            std::lock_guard<std::mutex> g(trava);
            fila.push_back(1);
            cv.notify_one();
        }
        std::lock_guard<std::mutex> g(trava);
        fila.push_back(0);
        cv.notify_one();
    });
    std::mutex travaDosTempos;
    std::condition_variable cvDosTempos;
    std::thread ui([&] {
        for (;;) {
            std::unique_lock<std::mutex> g(trava);
            cv.wait(g, [&] { return !fila.empty(); });
            int v = fila.front();
            fila.pop_front();
            g.unlock();
            if (!v) return;
            double t = agoraUs();
            std::lock_guard<std::mutex> l(travaDosTempos);
            acordou.push_back(t);
            cvDosTempos.notify_one();
        }
    });
    std::vector<double> r;
    {
        HandleDeArquivo c = ajuda::abrirCliente(nome);
        for (int i = 0; i < amostras && c; ++i) {
            double t0 = agoraUs();
            ajuda::escrever(c.get(), "cor 123456\n");
            std::unique_lock<std::mutex> l(travaDosTempos);
            if (!cvDosTempos.wait_for(l, 5s, [&] { return acordou.size() == std::size_t(i + 1); })) break;
            r.push_back(acordou.back() - t0);
        }
    }
    leitor.join();
    ui.join();
    return r;
}

}  // namespace

TEST(Carga, ClientesAoMesmoTempoEDepoisTudoNormal) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_TRUE(ajuda::prepararRegistro());
    OpcoesDoAnfitriao o;
    o.criarPastaDoRegistro = true;
    Anfitriao a(o);
    ASSERT_EQ(a.anexar(), S_OK);
    ASSERT_TRUE(ajuda::esperarAte([] { return standin::observadores() == 1; }));

    constexpr int clientes = 254, comandos = 40;
    ProcessoCliente carga(L"carga " + std::to_wstring(clientes) + L" " + std::to_wstring(comandos));
    ASSERT_TRUE(carga.iniciado());
    EXPECT_EQ(carga.esperarFim(120000), 0) << carga.restante();

    ASSERT_TRUE(ajuda::esperarAte([&] { return ajuda::contar(ajuda::mensagensDoRegistro(), L"Ulo desconectou") >= clientes; }, 60s))
        << ajuda::contar(ajuda::mensagensDoRegistro(), L"Ulo desconectou");
    std::set<std::uint64_t> ids;
    int linhas = 0;
    for (auto& m : ajuda::mensagensDoRegistro()) {
        unsigned long long id = 0;
        if (swscanf(m.c_str(), L"Ulo desconectou (cliente %llu)", &id) != 1) continue;
        ++linhas;
        EXPECT_TRUE(ids.insert(id).second) << "id repetido: " << id;
    }
    EXPECT_EQ(linhas, clientes);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), std::uint64_t(clientes));
    EXPECT_TRUE(ajuda::esperarAte([&] { return tudoNormal(a); }, 15s));

    // ---- Latency of one command, write to handler, after the load -----------------------------
    // A colour that the pieces already show is set again at once by the posted handler, so
    // each write gives one colour change per piece, inside its handler.
    const standin::Color alvo{255, 0x12, 0x34, 0x56};
    std::mutex trava;
    std::vector<double> vistos;  // time of every handler's colour set at `alvo`
    standin::observar([&](const standin::Evento& e) {
        if (e.tipo != standin::Evento::CorDefinida || !(e.cor == alvo)) return;
        double t = agoraUs();
        std::lock_guard<std::mutex> g(trava);
        vistos.push_back(t);
    });
    HandleDeArquivo c = ajuda::abrirCliente(ajuda::nomeDoCanoReal());
    ASSERT_TRUE(c.valido());
    ASSERT_TRUE(ajuda::escrever(c.get(), "cor 123456\n"));
    auto assentado = [&] {
        for (auto& b : a.barras())
            for (IInspectable* r : {b.preenchimento.get(), b.contorno.get()})
                if (!(standin::corDoPincel(standin::preenchimentoDe(r).get()) == alvo)) return false;
        for (auto& b : a.barras())
            if (b.thread->assinaturas() != 0) return false;
        return true;
    };
    ASSERT_TRUE(ajuda::esperarAte(assentado));
    const int pecas = int(a.barras().size()) * 2;
    constexpr int amostras = 300;
    std::vector<double> latencias;
    for (int i = 0; i < amostras; ++i) {
        {
            std::lock_guard<std::mutex> g(trava);
            vistos.clear();
        }
        double t0 = agoraUs();
        ASSERT_TRUE(ajuda::escrever(c.get(), "cor 123456\n"));
        ASSERT_TRUE(ajuda::esperarAte([&] {
            std::lock_guard<std::mutex> g(trava);
            return int(vistos.size()) >= pecas;
        }, 5s)) << "amostra " << i;
        std::lock_guard<std::mutex> g(trava);
        latencias.push_back(*std::min_element(vistos.begin(), vistos.end()) - t0);
    }
    standin::observar(nullptr);
    c.reset();

    std::vector<double> chao = piso(amostras);
    ASSERT_EQ(chao.size(), std::size_t(amostras));
    Figuras l = figuras(latencias), p = figuras(chao);
    std::printf("[medida] escrita -> manipulador na thread de UI: p50 %.1f us, p99 %.1f us (%d amostras)\n", l.p50, l.p99, amostras);
    std::printf("[medida] piso (escrita crua + fila para thread em espera): p50 %.1f us, p99 %.1f us\n", p.p50, p.p99);
    std::printf("[medida] razao: p50 %.2fx, p99 %.2fx\n", l.p50 / p.p50, l.p99 / p.p99);
    EXPECT_TRUE(ajuda::esperarAte([&] { return tudoNormal(a); }, 15s));
}

namespace {

// The memory in use by this process (the host's), in KiB: its working set (Wine leaves the
// private-bytes figure at 0).
long long memoriaKib() {
    PROCESS_MEMORY_COUNTERS m{};
    m.cb = sizeof m;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m)) return -1;
    return static_cast<long long>(m.WorkingSetSize / 1024);
}

// Keeps a UI thread inside one task until released, as a host thread busy with other work.
class Ocupada {
public:
    explicit Ocupada(standin::ThreadDeUi& t) {
        evento_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        HANDLE e = evento_.get();
        thread_ = std::thread([&t, e] { t.executar([e] { WaitForSingleObject(e, 60000); }); });
    }
    ~Ocupada() { soltar(); }
    void soltar() {
        SetEvent(evento_.get());
        if (thread_.joinable()) thread_.join();
    }

private:
    Handle evento_;
    std::thread thread_;
};

}  // namespace

// A client that connects, writes and leaves in a tight loop (four at once, another process):
// while the component runs its pipe is never missing, only busy at worst.
TEST(Carga, ClientesEmCicloNuncaAchamOCanoAusente) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Anfitriao a(OpcoesDoAnfitriao{});
    ASSERT_EQ(a.anexar(), S_OK);
    HandleDeArquivo pronto = ajuda::abrirCliente(ajuda::nomeDoCanoReal());
    ASSERT_TRUE(pronto.valido()) << "erro " << GetLastError();
    pronto.reset();

    ProcessoCliente ciclo(L"ciclo 4 15000");
    ASSERT_TRUE(ciclo.iniciado());
    long codigo = ciclo.esperarFim(240000);
    std::string saida = ciclo.restante();
    std::printf("[medida] %s", saida.c_str());
    EXPECT_EQ(0, codigo) << saida;
}

// Eight clients flood the pipe while both UI threads are busy, and go on once they are free:
// no queue ever holds more handlers than its thread has pieces and roots, the host's memory
// stays flat while the threads cannot run anything, and the last colour wins in the end.
TEST(Carga, EnxurradaNaoEncheAsFilasNemAMemoria) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Anfitriao a(OpcoesDoAnfitriao{});
    ASSERT_EQ(a.anexar(), S_OK);
    ASSERT_TRUE(ajuda::esperarAte([] { return standin::observadores() == 1; }));
    const long limitePorThread = 2 + 2;  // two rectangles and two frames on each

    ProcessoCliente enxurrada(L"enxurrada 8 3000");
    ASSERT_TRUE(enxurrada.iniciado());
    long long antes = 0, durante = 0;
    {
        Ocupada o0(*a.barras()[0].thread), o1(*a.barras()[1].thread);
        ASSERT_EQ("ok", enxurrada.pedir("vai"));
        Sleep(300);
        antes = memoriaKib();
        Sleep(1200);
        durante = memoriaKib();
        for (auto& b : a.barras()) EXPECT_LE(b.thread->manipuladoresEsperando(), limitePorThread);
    }
    EXPECT_EQ(0, enxurrada.esperarFim(60000)) << enxurrada.restante();
    std::string saida = enxurrada.restante();
    long long depois = memoriaKib();
    for (std::size_t i = 0; i < a.barras().size(); ++i)
        EXPECT_LE(a.barras()[i].thread->maximoEsperando(), limitePorThread) << "barra " << i;
    std::printf("[medida] %s", saida.c_str());
    std::printf("[medida] fila: no maximo %ld e %ld manipuladores a espera; memoria em uso %lld KiB, %lld KiB com as "
                "threads ocupadas 1,2 s depois, %lld KiB no fim\n",
                a.barras()[0].thread->maximoEsperando(), a.barras()[1].thread->maximoEsperando(), antes, durante, depois);
    EXPECT_GT(antes, 0);
    EXPECT_LT(durante - antes, 2048) << "KiB: " << antes << " -> " << durante;

    // All clients have gone: the last command is this one's.
    HandleDeArquivo c = ajuda::abrirCliente(ajuda::nomeDoCanoReal());
    ASSERT_TRUE(c.valido());
    ASSERT_TRUE(ajuda::escrever(c.get(), "cor 123456\n"));
    const standin::Color alvo{255, 0x12, 0x34, 0x56};
    EXPECT_TRUE(ajuda::esperarAte([&] {
        for (auto& b : a.barras())
            for (IInspectable* r : {b.preenchimento.get(), b.contorno.get()})
                if (!(standin::corDoPincel(standin::preenchimentoDe(r).get()) == alvo)) return false;
        for (auto& b : a.barras())
            if (standin::temaDe(b.frame.get()) != standin::ElementTheme::Dark) return false;
        return true;
    }));
    c.reset();
    EXPECT_TRUE(ajuda::esperarAte([&] { return tudoNormal(a); }, 15s));
}

// 254 idle clients of another process fill every place: the next one finds the pipe busy, not
// missing, and is served once one of them leaves. Prints what an idle session costs the host
// here (its thread included).
TEST(Carga, SessoesOciosasNoLimiteEDepoisUmaVaga) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Anfitriao a(OpcoesDoAnfitriao{});
    ASSERT_EQ(a.anexar(), S_OK);
    const std::wstring nome = ajuda::nomeDoCanoReal();
    HandleDeArquivo pronto = ajuda::abrirCliente(nome);
    ASSERT_TRUE(pronto.valido()) << "erro " << GetLastError();
    pronto.reset();
    Sleep(200);  // the first session has ended and given its place back
    const long long antes = memoriaKib();

    constexpr int limite = 254;
    ProcessoCliente ociosos(L"ociosos " + std::to_wstring(limite));
    ASSERT_TRUE(ociosos.iniciado());
    ASSERT_EQ("ok", ociosos.pedir("abertos?")) << ociosos.restante();
    const long long cheio = memoriaKib();
    std::printf("[medida] %d sessoes ociosas: %lld KiB a mais no anfitriao, %.1f KiB cada (thread do Wine incluida)\n",
                limite, cheio - antes, double(cheio - antes) / limite);

    Sleep(100);  // time enough for one more instance, were one made
    SetLastError(0xdeadbeef);
    HandleDeArquivo mais(CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(mais.valido());
    EXPECT_EQ(DWORD(ERROR_PIPE_BUSY), GetLastError());

    ASSERT_EQ("ok", ociosos.pedir("um"));
    mais = ajuda::abrirCliente(nome, 10000);
    ASSERT_TRUE(mais.valido()) << "erro " << GetLastError();
    ASSERT_TRUE(ajuda::escrever(mais.get(), "cor 123456\n"));
    const standin::Color alvo{255, 0x12, 0x34, 0x56};
    EXPECT_TRUE(ajuda::esperarAte([&] {
        return standin::corDoPincel(standin::preenchimentoDe(a.barras()[0].preenchimento.get()).get()) == alvo;
    }));
    mais.reset();
    ASSERT_EQ("ok", ociosos.pedir("sair"));
    EXPECT_EQ(0, ociosos.esperarFim(30000));
    EXPECT_TRUE(ajuda::esperarAte([&] { return tudoNormal(a); }, 15s));
}

// Every place taken by one client process, which is then killed while another client opens,
// writes and leaves in a loop: as the dead holder's sessions end, the pipe is busy at worst,
// never missing. Three rounds.
TEST(Carga, NoLimiteUmDonoMortoNaoFazSumirOCano) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Anfitriao a(OpcoesDoAnfitriao{});
    ASSERT_EQ(a.anexar(), S_OK);
    HandleDeArquivo pronto = ajuda::abrirCliente(ajuda::nomeDoCanoReal());
    ASSERT_TRUE(pronto.valido()) << "erro " << GetLastError();
    pronto.reset();
    for (int volta = 1; volta <= 3; ++volta) {
        SCOPED_TRACE("volta " + std::to_string(volta));
        ProcessoCliente ociosos(L"ociosos 254");
        ASSERT_TRUE(ociosos.iniciado());
        ASSERT_EQ("ok", ociosos.pedir("abertos?")) << ociosos.restante();
        ProcessoCliente ciclo(L"ciclo 2 300");
        ASSERT_TRUE(ciclo.iniciado());
        Sleep(300);  // the cycling client finds every place taken
        ociosos.matar();
        const long codigo = ciclo.esperarFim(120000);
        const std::string saida = ciclo.restante();
        std::printf("[medida] volta %d: %s", volta, saida.c_str());
        EXPECT_EQ(0, codigo) << saida;
        EXPECT_NE(std::string::npos, saida.find(" sem-cano 0 ")) << saida;
    }
}
