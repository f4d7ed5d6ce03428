// barra-simulada: a taskbar host played with the XAML stand-in, ulo-barra.dll attached
// as the controlling application has it done, and the taskbar shown live in the terminal.
#include "programs/anfitriao/anfitriao.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "programs/barra-simulada/opcoes.h"
#include "programs/comum/barra_win.h"
#include "programs/comum/sistema_win.h"
#include "programs/comum/terminal.h"
#include "programs/barra-simulada/tela.h"
#include "programs/linha-do-tempo/rastro.h"
#include "programs/linha-do-tempo/svg.h"
#include "standin/standin.h"

namespace {

using namespace barrasimulada;
using linhadotempo::Evento;
using comum::larga;
using comum::utf8;

HANDLE eventoParar = nullptr;

BOOL WINAPI aoControle(DWORD) {
    SetEvent(eventoParar);
    return TRUE;
}

// The taskbar's window as the shell has it: top-level, of class "Shell_TrayWnd". Through it
// another barra-simulada asks this one to restart or to stop.
const wchar_t* const classeDaJanela = L"Shell_TrayWnd";
// "UloBarraSimuladaControle": wParam 1 restart, 2 stop, 3 the system's light theme, 4 its dark one.
UINT mensagemDeControle = 0;
Opcoes::Controle controlePedido = Opcoes::Controle::Nenhum;
Opcoes::Controle temaPedido = Opcoes::Controle::Nenhum;  // handled by the main loop

LRESULT CALLBACK procedimentoDaJanela(HWND janela, UINT mensagem, WPARAM w, LPARAM l) {
    if (mensagem == mensagemDeControle && mensagemDeControle != 0 && w >= 1 && w <= 4) {
        if (w <= 2) {
            controlePedido = w == 1 ? Opcoes::Controle::Reiniciar : Opcoes::Controle::Parar;
            SetEvent(eventoParar);
        } else {
            temaPedido = w == 3 ? Opcoes::Controle::SistemaClaro : Opcoes::Controle::SistemaEscuro;
        }
        return 0;
    }
    return DefWindowProcW(janela, mensagem, w, l);
}

HWND criarJanela() {
    WNDCLASSW c{};
    c.lpfnWndProc = procedimentoDaJanela;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = classeDaJanela;
    if (!RegisterClassW(&c)) return nullptr;
    return CreateWindowExW(WS_EX_TOOLWINDOW, classeDaJanela, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           c.hInstance, nullptr);
}

// The shell's process owns the shell window too, and the programs tell the taskbar from
// other "Shell_TrayWnd" windows by it. The call is not in the SDK's headers.
bool fazerJanelaDaConcha(HWND janela) {
    using Definir = BOOL(WINAPI*)(HWND);
    auto definir = reinterpret_cast<Definir>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
    return definir && definir(janela);
}

// --reiniciar, --parar, --tema-do-sistema: to the running one, through its window.
int controlar(Opcoes::Controle c) {
    const comum::Barra barra = comum::barraDaSessao();
    if (!barra.porque.empty()) comum::imprimir(comum::Fluxo::Erro, "barra-simulada: %s\n", barra.porque.c_str());
    HWND janela = barra.janela;
    if (!janela) {
        // Under Wine each prefix is a machine of its own: a taskbar in another one is not seen.
        std::string onde;
        if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
            const char* prefixo = std::getenv("WINEPREFIX");
            onde = prefixo && *prefixo ? std::string(" no prefixo do Wine ") + prefixo + " (a barra corre noutro?)"
                                       : std::string(" (sem WINEPREFIX o Wine usa ~/.wine: exporte o prefixo da barra)");
        }
        comum::imprimir(comum::Fluxo::Erro, "barra-simulada: não há nenhuma janela Shell_TrayWnd a quem o dizer%s\n",
                        onde.c_str());
        return 1;
    }
    const WPARAM w = c == Opcoes::Controle::Reiniciar ? 1 : c == Opcoes::Controle::Parar ? 2 : c == Opcoes::Controle::SistemaClaro ? 3 : 4;
    return PostMessageW(janela, mensagemDeControle, w, 0) ? 0 : 1;
}

// The restart: the same arguments in a new process, which waits for this one to end, with
// this restart's --sucede and --epoca in place of an earlier one's.
bool lancarSucessor(double epoca) {
    std::wstring exe(32768, L'\0');
    exe.resize(GetModuleFileNameW(nullptr, exe.data(), DWORD(exe.size())));
    std::wstring linha = L"\"" + exe + L"\" " +
                         larga(linhaDeComando(argumentosDoSucessor(comum::argumentos(), GetCurrentProcessId(), epoca)));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), linha.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

void escreverNoTerminal(const std::string& s) { comum::escrever(comum::Fluxo::Saida, s); }

// The picture needs a terminal. A pipe leads to one when whoever made it says so
// (ULO_BARRA_TERMINAL=1: under Wine the scene pipes the picture past Wine's console);
// any other pipe or file gets plain lines.
bool saidaEhTerminal() {
    if (comum::ehConsola(comum::Fluxo::Saida)) return true;
    const char* v = std::getenv("ULO_BARRA_TERMINAL");
    return v && std::string(v) == "1";
}

std::uint32_t argb(xaml::Color c) {
    return (std::uint32_t(c.A) << 24) | (std::uint32_t(c.R) << 16) | (std::uint32_t(c.G) << 8) | c.B;
}

const char* nomeDoTema(xaml::ElementTheme t) {
    switch (t) {
        case xaml::ElementTheme::Light: return "Light";
        case xaml::ElementTheme::Dark: return "Dark";
        default: return "Default";
    }
}

std::uint32_t corMostrada(IInspectable* forma) {
    Com<xaml::IBrush> p = standin::preenchimentoDe(forma);
    return p ? argb(standin::corDoPincel(p.get())) : 0;
}

bool acrilicoMostrado(IInspectable* forma) {
    return standin::tipoDoPincel(standin::preenchimentoDe(forma).get()) == standin::TipoDoPincel::Acrilico;
}

double msDesdeEpoca() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    const ULONGLONG v = (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return double(v - 116444736000000000ULL) / 10000.0;
}

// Which taskbar, and which of its elements, an element of the stand-in is.
struct Lugar {
    int barra;
    const char* nome;
    enum { Frame, Fundo, Forma, Bandeja } papel;
    int retangulo;  // Forma: its row in the picture
};

// Everything the observer and the drawing share, under one lock. The observer runs on the
// UI threads, synchronously, so it only records.
class Registo {
public:
    // t = 0 at `epoca` (wall clock, ms since 1970), which a restarted host carries on.
    Registo(const Opcoes& o, std::FILE* rastro, double epoca, bool simples)
        : inicio_(std::chrono::steady_clock::now() -
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double, std::milli>(msDesdeEpoca() - epoca))),
          guardar_(!o.svg.empty()),
          simples_(simples),
          rastro_(rastro) {}

    void conhecer(IInspectable* e, const Lugar& l) {
        lugares_[e] = l;
        if (Com<IUnknown> u = Com<IInspectable>(e).as<IUnknown>()) lugares_[u.get()] = l;
    }
    void iniciarTela(EstadoDaTela tela) { tela_ = std::move(tela); }

    // From the main thread.
    void anotar(Evento e) {
        std::lock_guard<std::mutex> g(trava_);
        anotarSemTrava(std::move(e));
        if (rastro_) std::fflush(rastro_);
    }
    // The trace reaches the file from the main thread, so that the UI threads never wait
    // for a write; whoever watches the file sees it at most one loop turn late.
    void descarregar() {
        std::lock_guard<std::mutex> g(trava_);
        if (rastro_) std::fflush(rastro_);
    }

    void observar(const standin::Evento& ev) {
        std::lock_guard<std::mutex> g(trava_);
        if (fechado_) return;
        const Lugar* l = lugar(ev.elemento);
        if (!l) return;
        Evento e;
        e.t = ms();
        e.barra = l->barra;
        e.elemento = l->nome;
        BarraNaTela& b = tela_.barras[size_t(l->barra)];
        switch (ev.tipo) {
            case standin::Evento::Adicionado:
                e.tipo = "adicionado";
                if (l->papel == Lugar::Forma) e.cor = argb(ev.cor);
                break;
            case standin::Evento::PreenchimentoDefinido:
            case standin::Evento::CorDefinida:
                if (l->papel != Lugar::Forma) return;
                e.tipo = ev.tipo == standin::Evento::CorDefinida ? "cor" : "preenchimento";
                e.cor = argb(ev.cor);
                e.acrilico = ev.pincel == standin::TipoDoPincel::Acrilico;
                b.retangulos[size_t(l->retangulo)].cor = *e.cor;
                b.retangulos[size_t(l->retangulo)].acrilico = e.acrilico;
                break;
            case standin::Evento::TemaDefinido:
                e.tipo = "tema";
                e.tema = nomeDoTema(ev.tema);
                if (l->papel == Lugar::Frame) b.temaDaBarra = e.tema;
                if (l->papel == Lugar::Bandeja) b.temaDaBandeja = e.tema;
                break;
        }
        mudou_ = true;
        anotarSemTrava(std::move(e));
    }

    // Without a terminal: the plain lines of the changes since the last call.
    std::string linhasSimples() {
        std::lock_guard<std::mutex> g(trava_);
        return std::exchange(linhasSimples_, {});
    }

    // Ends the trace; a UI thread still inside observar finishes first, later ones record nothing.
    void fechar() {
        std::lock_guard<std::mutex> g(trava_);
        fechado_ = true;
        if (rastro_) std::fclose(rastro_);
        rastro_ = nullptr;
    }

    // The picture at its place in a terminal of `linhasDoTerminal` rows, when it changed or
    // the clock needs a tick; empty otherwise.
    std::string desenhoSeMudou(bool forcar, int linhasDoTerminal) {
        std::lock_guard<std::mutex> g(trava_);
        if (!mudou_ && !forcar) return {};
        mudou_ = false;
        tela_.segundos = ms() / 1000.0;
        return desenharNaRegiao(tela_, linhasDoTerminal);
    }

    std::vector<Evento> eventos() {
        std::lock_guard<std::mutex> g(trava_);
        return eventos_;
    }

    // Never below 0, even when the wall clock went back between a restart's two processes.
    double ms() const {
        return std::max(0.0, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio_).count());
    }

private:
    const Lugar* lugar(IInspectable* e) {
        if (!e) return nullptr;
        auto it = lugares_.find(e);
        if (it != lugares_.end()) return &it->second;
        Com<IUnknown> u;
        if (FAILED(e->QueryInterface(IID_IUnknown, u.putVoid())) || !u) return nullptr;
        it = lugares_.find(u.get());
        return it == lugares_.end() ? nullptr : &it->second;
    }

    void anotarSemTrava(Evento e) {
        if (simples_ && e.barra >= 0) linhasSimples_ += linhaSimples(e.t, e.barra, e.elemento, e.cor, e.tema, e.acrilico);
        if (rastro_) {
            const std::string linha = linhadotempo::escreverEvento(e) + "\n";
            std::fwrite(linha.data(), 1, linha.size(), rastro_);
        }
        if (guardar_) eventos_.push_back(std::move(e));
    }

    const std::chrono::steady_clock::time_point inicio_;
    const bool guardar_;
    const bool simples_;
    std::string linhasSimples_;
    std::FILE* rastro_;
    std::mutex trava_;
    std::unordered_map<const void*, Lugar> lugares_;
    EstadoDaTela tela_;
    bool mudou_ = true;
    bool fechado_ = false;
    std::vector<Evento> eventos_;
};

OpcoesDoAnfitriao opcoesDoAnfitriao(const Opcoes& o) {
    OpcoesDoAnfitriao a;
    a.barras = o.barras;
    using P = OpcoesDoAnfitriao::Preenchimento;
    switch (o.preenchimento) {
        case Opcoes::Preenchimento::Solido: a.preenchimento = P::Solido; break;
        case Opcoes::Preenchimento::Acrilico: a.preenchimento = P::Acrilico; break;
        case Opcoes::Preenchimento::Gradiente: a.preenchimento = P::Gradiente; break;
        case Opcoes::Preenchimento::Nenhum: a.preenchimento = P::Nenhum; break;
    }
    a.cor = xaml::Color{255, BYTE(o.cor >> 16), BYTE(o.cor >> 8), BYTE(o.cor)};
    a.opacidade = o.opacidade;
    a.quadros = standin::Quadros::TempoReal;
    a.dll = larga(o.dll);
    a.criarPastaDoRegistro = true;
    a.recursosDeTema = true;
    return a;
}

int principal(const Opcoes& o) {
    if (o.sucede) {
        // A restart: the host it replaces ends first, as a shell's process does.
        if (HANDLE antes = OpenProcess(SYNCHRONIZE, FALSE, o.sucede)) {
            WaitForSingleObject(antes, 15000);
            CloseHandle(antes);
        }
    }
    const double epoca = o.epoca ? *o.epoca : msDesdeEpoca();
    // The picture takes the terminal's last rows (two per taskbar and the status line) and
    // needs a few more above it for messages; a terminal too short for that gets plain lines.
    const int linhasDoTerm = linhasDoTerminal(comum::linhasDaConsola(), std::getenv("LINES"));
    const bool terminal = !o.semTela && saidaEhTerminal();
    const bool regiao = terminal && cabeNoTerminal(linhasDoTerm, 2 * o.barras + 1);
    const bool simples = !o.semTela && !regiao;
    // A restarted host draws where the one it replaces did, which left the region set.
    bool regiaoPosta = regiao && o.sucede;
    auto acabar = [&](int codigo) {
        if (regiaoPosta) escreverNoTerminal(soltarRegiao(linhasDoTerm));
        return codigo;
    };
    std::FILE* rastro = nullptr;
    if (!o.rastro.empty()) {
        rastro = _wfopen(larga(o.rastro).c_str(), o.sucede ? L"ab" : L"wb");
        if (!rastro) {
            comum::imprimir(comum::Fluxo::Erro, "barra-simulada: não consegui criar %s\n", o.rastro.c_str());
            return acabar(1);
        }
    }
    // Never destroyed: the component's handlers may still reach the observer while the
    // process ends.
    auto& registo = *new Registo(o, rastro, epoca, simples);
    {
        // A restarted host goes on with the same trace and clock.
        Evento inicio;
        inicio.t = o.sucede ? registo.ms() : 0;
        inicio.tipo = o.sucede ? "reinicio" : "inicio";
        if (!o.sucede) inicio.epoca = epoca;
        inicio.processo = GetCurrentProcessId();
        registo.anotar(inicio);
    }

    // The host and its trees live until the process ends, as a taskbar's do.
    auto* anfitriao = new Anfitriao(opcoesDoAnfitriao(o));
    EstadoDaTela tela;
    tela.cano = utf8(comum::canoDestaSessao());
    tela.processo = GetCurrentProcessId();
    tela.colunas = colunasDoTerminal(comum::colunasDaConsola(), std::getenv("COLUMNS"));
    tela.largura = larguraParaColunas(tela.colunas);
    const auto& barras = anfitriao->barras();
    for (size_t i = 0; i < barras.size(); ++i) {
        const Anfitriao::Barra& b = barras[i];
        const int n = int(i);
        registo.conhecer(b.frame.get(), {n, "TaskbarFrame", Lugar::Frame, -1});
        registo.conhecer(b.fundo.get(), {n, "BackgroundElement", Lugar::Fundo, -1});
        registo.conhecer(b.preenchimento.get(), {n, "BackgroundFill", Lugar::Forma, 0});
        registo.conhecer(b.contorno.get(), {n, "BackgroundStroke", Lugar::Forma, 1});
        registo.conhecer(b.bandeja.get(), {n, "SystemTrayFrame", Lugar::Bandeja, -1});
        tela.barras.push_back({{{"BackgroundFill", corMostrada(b.preenchimento.get()), acrilicoMostrado(b.preenchimento.get())},
                                {"BackgroundStroke", corMostrada(b.contorno.get()), acrilicoMostrado(b.contorno.get())}},
                               nomeDoTema(standin::temaDe(b.frame.get())),
                               nomeDoTema(standin::temaDe(b.bandeja.get()))});
        // The trees were built before the trace could name their elements: their
        // arrival is written now, with what each shows.
        Evento e;
        e.t = registo.ms();
        e.tipo = "adicionado";
        e.barra = n;
        for (const auto& [nome, tema] : {std::pair{"TaskbarFrame", tela.barras.back().temaDaBarra},
                                         std::pair{"SystemTrayFrame", tela.barras.back().temaDaBandeja}}) {
            e.elemento = nome;
            e.tema = tema;
            registo.anotar(e);
        }
        e.tema.clear();
        for (const RetanguloNaTela& r : tela.barras.back().retangulos) {
            e.elemento = r.nome;
            e.cor = r.cor;
            e.acrilico = r.acrilico;
            registo.anotar(e);
        }
    }
    registo.iniciarTela(tela);
    standin::observar([&registo](const standin::Evento& ev) { registo.observar(ev); });

    // The system side of the attach: a controller's request is served on the first UI thread.
    standin::servirAnexacao(barras.front().thread, [](const std::wstring& dll, HRESULT hr) {
        comum::imprimir(comum::Fluxo::Erro, "barra-simulada: pedido de anexar %s: %s\n", utf8(dll).c_str(),
                        comum::codigoExplicado(hr).c_str());
    });
    // The window, and the shell window, before the component: a client that checks who
    // serves the pipe finds the taskbar's process as soon as the pipe is there.
    HWND janela = criarJanela();
    if (!janela) {
        comum::imprimir(comum::Fluxo::Erro, "barra-simulada: não consegui criar a janela Shell_TrayWnd (erro %lu)\n", GetLastError());
        standin::observar(nullptr);
        registo.fechar();
        return acabar(1);
    }
    if (!fazerJanelaDaConcha(janela)) {
        DWORD dono = 0;
        if (HWND outra = GetShellWindow()) GetWindowThreadProcessId(outra, &dono);
        comum::imprimir(comum::Fluxo::Erro,
                        "barra-simulada: não sou a janela da concha (GetShellWindow: processo %lu)\n", dono);
    }
    if (!o.semComponente) {
        const HRESULT hr = anfitriao->anexar();
        if (FAILED(hr)) {
            const std::string dll = o.dll.empty() ? "ulo-barra.dll (ao lado de barra-simulada.exe)" : o.dll;
            comum::imprimir(comum::Fluxo::Erro, "barra-simulada: não consegui anexar %s: %s\n", dll.c_str(),
                            comum::codigoExplicado(hr).c_str());
            standin::observar(nullptr);
            registo.fechar();
            return acabar(1);
        }
    }
    // As the shell does when it starts: controllers that wait for it attach again.
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    if (o.semComponente)
        comum::imprimir(comum::Fluxo::Erro, "barra-simulada: %d barra(s) sem componente, processo %lu%s\n", o.barras,
                     GetCurrentProcessId(), o.duracao ? "" : " (Ctrl-C para sair)");
    else
        comum::imprimir(comum::Fluxo::Erro, "barra-simulada: %d barra(s), processo %lu, à escuta em %s%s\n", o.barras,
                     GetCurrentProcessId(), tela.cano.c_str(), o.duracao ? "" : " (Ctrl-C para sair)");

    if (regiao && !regiaoPosta) {
        escreverNoTerminal(reservarRegiao(linhasDoTerm, linhasDoDesenho(tela)));
        regiaoPosta = true;
    }
    const double fimMs = o.duracao ? *o.duracao * 1000.0 : -1;
    double ultimoDesenho = -1e9;
    for (;;) {
        const double agora = registo.ms();
        if (fimMs >= 0 && agora >= fimMs) break;
        if (simples) {
            escreverNoTerminal(registo.linhasSimples());
        } else if (regiao) {
            // Drawn at most 30 times a second, and only when something changed (or once a
            // second, for the clock).
            const std::string s = registo.desenhoSeMudou(agora - ultimoDesenho >= 1000, linhasDoTerm);
            if (!s.empty()) {
                escreverNoTerminal(s);
                ultimoDesenho = agora;
            }
        }
        registo.descarregar();
        DWORD espera = 33;
        if (fimMs >= 0 && fimMs - agora < espera) espera = DWORD(fimMs - agora) + 1;
        if (MsgWaitForMultipleObjects(1, &eventoParar, FALSE, espera, QS_ALLINPUT) == WAIT_OBJECT_0) break;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        if (temaPedido != Opcoes::Controle::Nenhum) {
            // The system switches theme: what comes from a theme resource follows it.
            const bool claro = std::exchange(temaPedido, Opcoes::Controle::Nenhum) == Opcoes::Controle::SistemaClaro;
            Evento e;
            e.t = registo.ms();
            e.tipo = "sistema";
            e.tema = claro ? "Light" : "Dark";
            registo.anotar(e);
            standin::mudarTemaDoSistema(claro ? xaml::ElementTheme::Light : xaml::ElementTheme::Dark);
        }
        if (WaitForSingleObject(eventoParar, 0) == WAIT_OBJECT_0) break;
    }
    DestroyWindow(janela);

    standin::observar(nullptr);
    if (simples) {
        escreverNoTerminal(registo.linhasSimples());
    } else if (regiao) {
        escreverNoTerminal(registo.desenhoSeMudou(true, linhasDoTerm));
    }
    {
        Evento fim;
        fim.t = registo.ms();
        fim.tipo = "fim";
        registo.anotar(fim);
    }
    registo.fechar();
    if (rastro) comum::imprimir(comum::Fluxo::Erro, "rastro: %s\n", o.rastro.c_str());
    if (!o.svg.empty()) {
        std::FILE* f = _wfopen(larga(o.svg).c_str(), L"wb");
        const std::string svg = linhadotempo::desenharSvg(registo.eventos());
        if (!f || std::fwrite(svg.data(), 1, svg.size(), f) != svg.size()) {
            comum::imprimir(comum::Fluxo::Erro, "barra-simulada: não consegui escrever %s\n", o.svg.c_str());
            if (f) std::fclose(f);
            return acabar(1);
        }
        std::fclose(f);
        comum::imprimir(comum::Fluxo::Erro, "linha do tempo: %s\n", o.svg.c_str());
    }
    comum::imprimir(comum::Fluxo::Erro, "registro: %s\n", utf8(comum::arquivoDoRegistro()).c_str());
    // What the framework would have refused fails the run; the releases are a figure.
    comum::imprimir(comum::Fluxo::Erro, "liberações fora da thread dona: %ld\n", standin::liberacoesForaDaDona());
    if (const long v = standin::violacoes()) {
        comum::imprimir(comum::Fluxo::Erro, "barra-simulada: %ld chamada(s) que o framework recusa; a primeira: %s\n", v,
                     standin::primeiraViolacao().c_str());
        return acabar(3);
    }
    if (controlePedido == Opcoes::Controle::Reiniciar) {
        comum::imprimir(comum::Fluxo::Erro, "barra-simulada: reinicia\n");
        if (!lancarSucessor(epoca)) {
            comum::imprimir(comum::Fluxo::Erro, "barra-simulada: não consegui reiniciar (erro %lu)\n", GetLastError());
            return acabar(1);
        }
        return 0;  // the new process goes on drawing in the same place
    }
    return acabar(0);
}

}  // namespace

int main() {
    const std::vector<std::string> args = comum::argumentos();
    // A Windows console draws the colour sequences once asked to.
    DWORD modo = 0;
    HANDLE saida = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetConsoleMode(saida, &modo)) SetConsoleMode(saida, modo | ENABLE_VIRTUAL_TERMINAL_PROCESSING);

    const InterpretacaoDasOpcoes in = interpretarOpcoes(args);
    if (!in.opcoes) {
        comum::imprimir(comum::Fluxo::Erro, "barra-simulada: %s\nuse barra-simulada --help para ver as opções\n",
                        in.erro.c_str());
        return 2;
    }
    if (in.opcoes->ajuda) {
        comum::escrever(comum::Fluxo::Saida, ajudaDaBarra());
        return 0;
    }
    if (const std::string e = erroDaEpoca(*in.opcoes, msDesdeEpoca()); !e.empty()) {
        comum::imprimir(comum::Fluxo::Erro, "barra-simulada: %s\nuse barra-simulada --help para ver as opções\n", e.c_str());
        return 2;
    }
    mensagemDeControle = RegisterWindowMessageW(L"UloBarraSimuladaControle");
    if (in.opcoes->controle != Opcoes::Controle::Nenhum) return controlar(in.opcoes->controle);
    eventoParar = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(aoControle, TRUE);
    const int r = principal(*in.opcoes);
    std::fflush(nullptr);
    // The component never unloads and its threads never stop: the process ends around them.
    ExitProcess(static_cast<UINT>(r));
}
