// The speed goals measured on what ships: ulo-barra.dll, attached through its exports to the
// XAML stand-in as a host attaches it, reached only through what the host gives it (tree
// reports to its watcher, Rendering frames, its pipe). Each figure is printed beside a
// floor measured in the same run. Run under Wine:
//   cmake/wine-prefix.sh build/windows /usr/lib/wine/wine64 build/windows/bin/ulo-bancada.exe
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/mistura.h"
#include "host/delegados.h"
#include "programs/anfitriao/anfitriao.h"
#include "tests/dll/ajuda_win.h"

using namespace std::chrono_literals;

namespace {

// ---- Time ---------------------------------------------------------------------------------

using ajuda::agoraNs;

double quantil(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// ---- Heap allocations of each DLL, counted through its import table ---------------------------

enum Modulo { Componente, Anfitriao_, Modulos };
thread_local long alocacoes[Modulos];

template <int M>
struct Contadores {
    static inline void*(__cdecl* malloc_)(size_t) = nullptr;
    static inline void*(__cdecl* calloc_)(size_t, size_t) = nullptr;
    static inline void*(__cdecl* realloc_)(void*, size_t) = nullptr;
    static void* __cdecl contarMalloc(size_t n) {
        ++alocacoes[M];
        return malloc_(n);
    }
    static void* __cdecl contarCalloc(size_t n, size_t k) {
        ++alocacoes[M];
        return calloc_(n, k);
    }
    static void* __cdecl contarRealloc(void* p, size_t n) {
        ++alocacoes[M];
        return realloc_(p, n);
    }
};

// Replaces `funcao`, imported by `modulo` from msvcrt.dll, with `novo`; the old entry in `original`.
bool desviar(HMODULE modulo, const char* funcao, void* novo, void** original) {
    auto* base = reinterpret_cast<BYTE*>(modulo);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
        if (_stricmp(reinterpret_cast<char*>(base + imp->Name), "msvcrt.dll") != 0) continue;
        auto* nomes = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        auto* iat = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; nomes->u1.AddressOfData; ++nomes, ++iat) {
            if (IMAGE_SNAP_BY_ORDINAL(nomes->u1.Ordinal)) continue;
            auto* porNome = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + nomes->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(porNome->Name), funcao) != 0) continue;
            DWORD antes = 0;
            if (!VirtualProtect(&iat->u1.Function, sizeof(void*), PAGE_READWRITE, &antes)) return false;
            *original = reinterpret_cast<void*>(iat->u1.Function);
            iat->u1.Function = reinterpret_cast<ULONG_PTR>(novo);
            VirtualProtect(&iat->u1.Function, sizeof(void*), antes, &antes);
            return true;
        }
    }
    return false;
}

template <int M>
bool contarAlocacoesDe(const wchar_t* dll) {
    HMODULE m = GetModuleHandleW(dll);
    if (!m) return false;
    using C = Contadores<M>;
    return desviar(m, "malloc", reinterpret_cast<void*>(&C::contarMalloc), reinterpret_cast<void**>(&C::malloc_)) &&
           desviar(m, "calloc", reinterpret_cast<void*>(&C::contarCalloc), reinterpret_cast<void**>(&C::calloc_)) &&
           desviar(m, "realloc", reinterpret_cast<void*>(&C::contarRealloc), reinterpret_cast<void**>(&C::realloc_));
}

// ---- The platform's statics, for the floors ---------------------------------------------------

template <class I>
Com<I> estatica(const wchar_t* classe) {
    Com<I> r;
    HSTRING nome = nullptr;
    WindowsCreateString(classe, UINT32(std::wcslen(classe)), &nome);
    RoGetActivationFactory(nome, __uuidof(I), r.putVoid());
    WindowsDeleteString(nome);
    return r;
}

// ---- A taskbar of n pieces on one UI thread of its own ----------------------------------------

constexpr xaml::Color fundo{255, 0x20, 0x20, 0x20};

struct Barra {
    Barra(int pecas, int threads = 1, standin::Quadros quadros = standin::Quadros::Manual) {
        for (int t = 0; t < threads; ++t) {
            uis.push_back(standin::ThreadDeUi::criar(true, quadros));
            standin::ThreadDeUi* ui = uis.back().get();
            ui->executar([&] {
                auto novo = [&](const wchar_t* tipo, const wchar_t* nome, bool forma, const wchar_t* classe = L"") {
                    standin::Elemento e;
                    e.tipo = tipo;
                    e.nome = nome;
                    e.forma = forma;
                    e.classe = classe;
                    elementos.push_back(standin::criarElemento(e, ui));
                    return elementos.back().get();
                };
                IInspectable* frame = novo(L"Taskbar.TaskbarFrame", L"TaskbarFrame", false);
                standin::adicionar(frame, nullptr);
                frames.push_back(frame);
                IInspectable* bandeja = novo(L"SystemTray.SystemTrayFrame", L"SystemTrayFrame", false);
                standin::adicionar(bandeja, frame);
                IInspectable* f = nullptr;
                for (int i = 0; i < pecas; ++i) {
                    if (i % 2 == 0) {
                        f = novo(L"Taskbar.TaskbarBackground", L"BackgroundElement", false, L"Taskbar.TaskbarBackground");
                        standin::adicionar(f, frame);
                    }
                    IInspectable* r = novo(L"Windows.UI.Xaml.Shapes.Rectangle", i % 2 ? L"BackgroundStroke" : L"BackgroundFill", true);
                    Com<xaml::IBrush> p = standin::pincelSolido(fundo);
                    standin::definirPreenchimento(r, p.get());
                    originais.push_back(p);
                    standin::adicionar(r, f);
                    retangulos.push_back(r);
                    donos.push_back(ui);
                }
            });
        }
    }
    ~Barra() {
        for (auto& e : elementos) standin::remover(e.get());
        elementos.clear();
        originais.clear();
        uis.clear();
    }
    // Every rectangle shows `cor` in a brush that is not its own fill any more.
    bool mostra(xaml::Color cor) const {
        for (std::size_t i = 0; i < retangulos.size(); ++i) {
            Com<xaml::IBrush> f = standin::preenchimentoDe(retangulos[i]);
            if (!f || f.get() == originais[i].get() || !(standin::corDoPincel(f.get()) == cor)) return false;
        }
        return true;
    }
    bool semAssinaturas() const {
        for (auto& u : uis)
            if (u->assinaturas() != 0) return false;
        return true;
    }

    std::vector<std::unique_ptr<standin::ThreadDeUi>> uis;
    std::vector<Com<IInspectable>> elementos;
    std::vector<IInspectable*> frames, retangulos;
    std::vector<standin::ThreadDeUi*> donos;
    std::vector<Com<xaml::IBrush>> originais;
};

HandleDeArquivo cliente() { return ajuda::abrirCliente(ajuda::nomeDoCanoReal()); }
bool enviar(HANDLE c, const char* linha) { return ajuda::escrever(c, linha); }

void linhaDeMeta(const char* oque, double figura, double piso, const char* unidade, double meta, const char* comoMeta) {
    std::printf("  %-46s %10.1f %s   piso %10.1f %s   razao %6.2f   meta %s %.2f\n", oque, figura, unidade, piso, unidade,
                piso > 0 ? figura / piso : 0, comoMeta, meta);
}

// ---- One frame, mid-ease, real clock ---------------------------------------------------------

struct FigurasDoQuadro {
    double quadro, piso, vazio;
    double alocComponente, alocAnfitriao;
    long quadros, alocPrimeiro;
};

// Frames on the thread of `b` (one UI thread) while its pieces move, each round a new colour
// sent through the pipe, frames run only in the first 650 of the 800 ms; then the floor: the
// host's own frame dispatch with a handler that makes the host calls the frame needs (one
// colour set per piece), and with an empty handler. Acrylic: the colours are acrylic looks,
// and the floor sets what an acrylic frame must set on each brush (its tint, its tint opacity
// and its fallback colour).
FigurasDoQuadro medirQuadros(Barra& b, HANDLE c, int rodadas, bool acrilico) {
    standin::ThreadDeUi* ui = b.uis[0].get();
    const int n = int(b.retangulos.size());
    const int lote = std::max(1, 256 / n);
    std::vector<double> quadros, pisos, vazios;
    long aloc[Modulos] = {}, contados = 0, primeiro = 0;
    const BYTE a = acrilico ? 0xCC : 0xFF;
    const xaml::Color cores[2] = {{a, 0x00, 0x78, 0xD7}, {a, 0x8B, 0x00, 0x00}};
    auto alvo = estatica<xaml::ICompositionTargetStatics>(xaml::classeCompositionTarget);
    std::vector<Com<xaml::ISolidColorBrush>> pinceis;
    std::vector<Com<xaml::IAcrylicBrush>> acrilicos;
    std::vector<Com<xaml::IXamlCompositionBrushBase>> reservas;
    std::vector<xaml::Color> mostradas;

    for (int r = 0; r < rodadas; ++r) {
        char linha[32];
        const xaml::Color& cor = cores[r % 2];
        if (acrilico)
            std::snprintf(linha, sizeof linha, "acrilico %02x%02x%02x%02x\n", cor.R, cor.G, cor.B, cor.A);
        else
            std::snprintf(linha, sizeof linha, "cor %02x%02x%02x\n", cor.R, cor.G, cor.B);
        long antes = ui->manipuladoresExecutados();
        double envio = agoraNs();
        enviar(c, linha);
        if (!ajuda::esperarAte([&] { return ui->manipuladoresExecutados() > antes && ui->assinaturas() == 1; }, 10s)) {
            std::printf("  (rodada %d: os manipuladores nao chegaram)\n", r);
            continue;
        }
        ui->executar([&] {
            {
                // An animation's first frame sizes the thread's buffer of pieces; counted apart.
                long a0 = alocacoes[Componente];
                ui->quadro();
                primeiro = std::max(primeiro, alocacoes[Componente] - a0);
            }
            while (agoraNs() - envio < 650e6) {
                long a0 = alocacoes[Componente], a1 = alocacoes[Anfitriao_];
                double t0 = agoraNs();
                for (int i = 0; i < lote; ++i) ui->quadro();
                quadros.push_back((agoraNs() - t0) / lote);
                aloc[Componente] += alocacoes[Componente] - a0;
                aloc[Anfitriao_] += alocacoes[Anfitriao_] - a1;
                contados += lote;
            }
        });
        std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                      std::chrono::nanoseconds(std::int64_t(std::max(0.0, envio + 820e6 - agoraNs()))));
        ui->executar([&] {
            for (int i = 0; i < 10 && ui->assinaturas() != 0; ++i) ui->quadro();
        });
        if (!b.mostra(cor)) std::printf("  (rodada %d: a cor final nao chegou a todas as pecas)\n", r);

        // The floor, on the same thread, the same number of frames.
        pinceis.clear();
        acrilicos.clear();
        reservas.clear();
        mostradas.clear();
        for (IInspectable* ret : b.retangulos) {
            Com<xaml::IBrush> f = standin::preenchimentoDe(ret);
            pinceis.push_back(f.as<xaml::ISolidColorBrush>());
            acrilicos.push_back(f.as<xaml::IAcrylicBrush>());
            reservas.push_back(f.as<xaml::IXamlCompositionBrushBase>());
            mostradas.push_back(standin::corDoPincel(f.get()));
        }
        auto comChamadas = host::manipuladorDeQuadro([&] {
            for (std::size_t i = 0; i < mostradas.size(); ++i) {
                const xaml::Color m = mostradas[i];
                if (!acrilico) {
                    pinceis[i]->put_Color(m);
                    continue;
                }
                acrilicos[i]->put_TintColor({255, m.R, m.G, m.B});
                acrilicos[i]->put_TintOpacity(m.A / 255.0);
                reservas[i]->put_FallbackColor(m);
            }
        });
        auto vazio = host::manipuladorDeQuadro([] {});
        const std::size_t quantos = quadros.size() / std::size_t(r + 1);
        for (auto* h : {comChamadas.get(), vazio.get()}) {
            auto& destino = h == vazio.get() ? vazios : pisos;
            ui->executar([&] {
                EventRegistrationToken token{};
                alvo->add_Rendering(h, &token);
                for (std::size_t k = 0; k < quantos; ++k) {
                    double t0 = agoraNs();
                    for (int i = 0; i < lote; ++i) ui->quadro();
                    destino.push_back((agoraNs() - t0) / lote);
                }
                alvo->remove_Rendering(token);
            });
        }
    }
    return {quantil(quadros, 0.5), quantil(pisos, 0.5), quantil(vazios, 0.5),
            contados ? double(aloc[Componente]) / double(contados) : -1,
            contados ? double(aloc[Anfitriao_]) / double(contados) : -1, contados, primeiro};
}

void secaoDosQuadros(int rodadas) {
    for (bool acrilico : {false, true}) {
        std::printf("\n== Um quadro em animacao (relogio real, meio da curva, preenchimento solido), pela DLL, %s ==\n",
                    acrilico ? "aparencia acrilica (tinta, opacidade e reserva por peca)" : "cor solida");
        std::printf("  quadro = despacho do anfitriao + componente; piso = despacho + chamadas ao anfitriao que o quadro exige\n");
        HandleDeArquivo c = cliente();
        if (!c) {
            std::printf("  sem cano: %lu\n", GetLastError());
            return;
        }
        double componentes[4] = {};
        const int tamanhos[4] = {1, 8, 64, 512};
        for (int k = 0; k < 4; ++k) {
            const int n = tamanhos[k];
            Barra b(n);
            enviar(c.get(), "cor 202020\n");
            if (!ajuda::esperarAte([&] { return b.mostra(fundo); }, 20s)) {
                std::printf("  %d pecas: a DLL nao pintou a cena\n", n);
                continue;
            }
            FigurasDoQuadro f = medirQuadros(b, c.get(), n >= 64 ? 4 : 6, acrilico);
            double componente = componentes[k] = f.quadro - f.piso;
            std::printf(" %3d pecas (%ld quadros medidos):\n", n, f.quadros);
            std::printf("  quadro %.0f ns   piso %.0f ns   razao %.2f   (despacho vazio %.0f ns, chamadas ao anfitriao %.0f ns)\n",
                        f.quadro, f.piso, f.quadro / f.piso, f.vazio, f.piso - f.vazio);
            std::printf("  componente por quadro (quadro - piso) %.0f ns, por peca %.1f ns%s\n", componente, componente / n,
                        n == 8 && !acrilico ? "   (meta: <= 500 ns)" : "");
            std::printf("  alocacoes por quadro: componente %.4f, anfitriao %.4f (primeiro quadro de uma animacao: ate %ld do componente)\n",
                        f.alocComponente, f.alocAnfitriao, f.alocPrimeiro);
        }
        std::printf("  por peca acrescentada (componente): de 8 a 64 pecas %.1f ns, de 64 a 512 %.1f ns%s\n",
                    (componentes[2] - componentes[1]) / 56, (componentes[3] - componentes[2]) / 448,
                    acrilico ? "" : "   (meta: <= 50 ns)");
        enviar(c.get(), "normal\n");
    }
}

// ---- The frame in which every return ends ------------------------------------------------------

// Warm: the frame measured is one of frames run back to back through the animation (the
// colouring frame at 400 ms, the return's last frame); cold: the one frame after the animation
// ran without frames (400 ms into a colouring, 850 ms after a return began). The same method as
// the native benchmark's QuadroDoFimDaVolta.
void secaoDoFimDaVolta() {
    std::printf("\n== O quadro em que todas as voltas terminam, ao lado de um quadro que colore, quente e frio, pela DLL ==\n");
    std::printf("  quente: quadros seguidos durante a animacao; frio: um so quadro depois de 400 ms (colorindo) ou 850 ms (volta) sem quadros\n");
    HandleDeArquivo c = cliente();
    for (int n : {1, 8, 64, 512}) {
        Barra b(n);
        standin::ThreadDeUi* ui = b.uis[0].get();
        std::vector<double> fimQuente, corQuente, fimFrio, corFrio;
        enviar(c.get(), "cor 202020\n");  // registered and painted at once, from the colour it shows
        if (!ajuda::esperarAte([&] { return b.mostra(fundo); }, 20s)) std::printf("  (%d pecas: a DLL nao pintou a cena)\n", n);
        auto comecar = [&](const char* linha) {
            long antes = ui->manipuladoresExecutados();
            double envio = agoraNs();
            enviar(c.get(), linha);
            if (!ajuda::esperarAte([&] { return ui->manipuladoresExecutados() > antes && ui->assinaturas() == 1; }, 20s))
                std::printf("  (%d pecas: %s nao comecou)\n", n, linha);
            ui->esperarFila();
            return envio;
        };
        auto umQuadro = [&] {
            double t0 = agoraNs();
            ui->quadro();
            return agoraNs() - t0;
        };
        for (int r = 0; r < 3; ++r) {
            double envio = comecar("cor 0078d7\n");
            ui->executar([&] {
                bool medido = false;
                while (ui->assinaturas() != 0) {
                    double q = umQuadro();
                    if (!medido && agoraNs() - envio >= 400e6) corQuente.push_back(q), medido = true;
                }
            });
            comecar("normal\n");
            ui->executar([&] {
                double ultimo = 0;
                while (ui->assinaturas() != 0) ultimo = umQuadro();
                fimQuente.push_back(ultimo);
            });
            envio = comecar("cor 0078d7\n");
            Sleep(DWORD(std::max(0.0, (envio + 400e6 - agoraNs()) / 1e6)));
            ui->executar([&] { corFrio.push_back(umQuadro()); });
            Sleep(450);
            ui->executar([&] {
                while (ui->assinaturas() != 0) ui->quadro();
            });
            envio = comecar("normal\n");
            Sleep(DWORD(std::max(0.0, (envio + 850e6 - agoraNs()) / 1e6)));
            ui->executar([&] { fimFrio.push_back(umQuadro()); });
            if (ui->assinaturas() != 0) std::printf("  (%d pecas: a volta nao terminou num quadro)\n", n);
        }
        double fq = quantil(fimQuente, 0.5), cq = quantil(corQuente, 0.5), ff = quantil(fimFrio, 0.5), cf = quantil(corFrio, 0.5);
        std::printf(" %3d pecas: quente: fim da volta %.1f us (%.0f ns por peca), quadro que colore %.1f us, razao %.2f\n", n, fq / 1e3,
                    fq / n, cq / 1e3, fq / cq);
        std::printf("            frio:   fim da volta %.1f us (%.0f ns por peca), quadro que colore %.1f us, razao %.2f\n", ff / 1e3,
                    ff / n, cf / 1e3, ff / cf);
    }
}

// ---- The reject path --------------------------------------------------------------------------

void secaoDaRejeicao(int rodadas) {
    std::printf("\n== Caminho de rejeicao do observador da DLL, 10 000 elementos distintos ==\n");
    auto ui = standin::ThreadDeUi::criar(true, standin::Quadros::Manual);
    bancada::Mistura mistura = bancada::criarMistura(ui.get());
    Com<IVisualTreeServiceCallback> vigia = standin::observador(0);
    Com<IUnknown> sitio = standin::criarSitio();
    Com<IXamlDiagnostics> diagnostico;
    sitio->QueryInterface(__uuidof(IXamlDiagnostics), diagnostico.putVoid());
    auto arvore = estatica<xaml::IVisualTreeHelperStatics>(xaml::classeVisualTreeHelper);
    if (!vigia || !diagnostico || !arvore) {
        std::printf("  sem observador ou sem sitio\n");
        return;
    }
    bancada::PisoDoAnfitriao piso(diagnostico.get(), arvore.get());
    ui->executar([&] {
        for (int c = 0; c < bancada::Classes; ++c) {
            const auto& v = mistura.porClasse[c];
            std::vector<double> doVigia, doPiso;
            long aloc = 0;
            for (int r = 0; r < rodadas; ++r) {
                long a0 = alocacoes[Componente];
                doVigia.push_back(bancada::nsPorElemento(v, [&](const VisualElement& ve) {
                    vigia->OnVisualTreeChange(ParentChildRelation{}, ve, VisualMutationAdd);
                }));
                aloc += alocacoes[Componente] - a0;
                volatile bool sumidouro = false;
                doPiso.push_back(bancada::nsPorElemento(v, [&](const VisualElement& ve) { sumidouro = piso(ve); }));
            }
            double f = quantil(doVigia, 0.5), p = quantil(doPiso, 0.5);
            char oque[64];
            std::snprintf(oque, sizeof oque, "%s (%zu elementos)", bancada::nomeDaClasse(c), v.size());
            if (c == bancada::Comum)
                linhaDeMeta(oque, f, p, "ns", 1.5, "razao <=");
            else
                std::printf("  %-46s %10.1f ns   piso %10.1f ns   razao %6.2f\n", oque, f, p, f / p);
            std::printf("  %-46s alocacoes por elemento %.4f\n", "", double(aloc) / double(rodadas * v.size()));
        }
    });
}

// ---- Command to the last handler ---------------------------------------------------------------

struct Latencias {
    std::vector<double> us;
    int perdidas = 0;
    bool desistiu = false;  // two samples lost or three over 100 ms: the queues are not bounded
};

// Paced samples: every `periodo`, a write of colour A, timed until every piece has been
// reached (marcar). Between two samples the same client sends B and lets it settle, so
// that each A is a change the handlers must carry (frames are manual: the pieces go on
// showing A while B's animation waits, and A's handler sets it at once).
class Amostrador {
public:
    explicit Amostrador(std::size_t pecas) : vistos_(pecas, 0) {}

    // Called where piece i has been reached (on its UI thread).
    void marcar(std::size_t i) {
        if (!medindo_.load()) return;
        double t = agoraNs();
        std::lock_guard<std::mutex> g(trava_);
        if (vistos_[i] == 0) vistos_[i] = t;
    }

    template <class Assentar>
    Latencias amostrar(Barra& b, HANDLE c, int amostras, std::chrono::milliseconds periodo, std::chrono::seconds limite,
                       std::chrono::milliseconds espera, Assentar&& assentar) {
        Latencias l;
        auto fim = std::chrono::steady_clock::now() + limite;
        auto proxima = std::chrono::steady_clock::now();
        for (int i = 0; i < amostras && std::chrono::steady_clock::now() < fim; ++i) {
            enviar(c, "cor 654321\n");
            assentar();
            Sleep(1);
            for (auto& u : b.uis) u->esperarFila();
            proxima += periodo;
            std::this_thread::sleep_until(proxima);
            {
                std::lock_guard<std::mutex> g(trava_);
                std::fill(vistos_.begin(), vistos_.end(), 0);
            }
            medindo_ = true;
            double t0 = agoraNs();
            enviar(c, "cor 123456\n");
            bool chegou = ajuda::esperarAte([&] {
                std::lock_guard<std::mutex> g(trava_);
                return std::all_of(vistos_.begin(), vistos_.end(), [](double v) { return v != 0; });
            }, espera);
            medindo_ = false;
            if (!chegou) {
                if (++l.perdidas >= 2) {
                    l.desistiu = true;
                    break;
                }
                continue;
            }
            {
                std::lock_guard<std::mutex> g(trava_);
                l.us.push_back((*std::max_element(vistos_.begin(), vistos_.end()) - t0) / 1e3);
            }
            for (auto& u : b.uis) u->quadro();  // A shown: the frame ends the subscription
            if (std::count_if(l.us.begin(), l.us.end(), [](double v) { return v > 100e3; }) >= 3) {
                l.desistiu = true;
                break;
            }
        }
        return l;
    }

private:
    std::mutex trava_;
    std::vector<double> vistos_;
    std::atomic<bool> medindo_{false};
};

// Through the DLL: a piece is reached when it is set to A.
Latencias medirLatencia(Barra& b, HANDLE c, int amostras, std::chrono::milliseconds periodo, std::chrono::seconds limite,
                        std::chrono::milliseconds espera) {
    const xaml::Color a{255, 0x12, 0x34, 0x56};
    Amostrador amostrador(b.retangulos.size());
    standin::observar([&](const standin::Evento& e) {
        if (e.tipo != standin::Evento::CorDefinida || !(e.cor == a)) return;
        for (std::size_t i = 0; i < b.retangulos.size(); ++i)
            if (b.retangulos[i] == e.elemento) amostrador.marcar(i);
    });
    Latencias l = amostrador.amostrar(b, c, amostras, periodo, limite, espera, [&] {
        ajuda::esperarAte([&] {
            for (auto& u : b.uis)
                if (u->assinaturas() != 1) return false;
            return true;
        }, 5s);
    });
    standin::observar(nullptr);
    return l;
}

double memoriaPrivadaMiB() {
    PROCESS_MEMORY_COUNTERS_EX m{};
    m.cb = sizeof m;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m)) return -1;
    // Wine leaves PrivateUsage at 0; the pagefile-backed bytes are the same figure there.
    return double(m.PrivateUsage ? m.PrivateUsage : m.PagefileUsage) / (1024.0 * 1024.0);
}

// `clientes` clients writing "normal" to the pipe `nome`, 32 lines per write, until parar. A
// host whose queues have no bound would take the machine's memory: the flood stops at 1 GiB of
// this process's private memory.
class Inundacao {
public:
    Inundacao(const std::wstring& nome, int clientes) {
        for (int i = 0; i < clientes; ++i)
            threads_.emplace_back([this, nome] {
                HandleDeArquivo f = ajuda::abrirCliente(nome);
                std::string bloco;
                for (int k = 0; k < 32; ++k) bloco += "normal\n";
                for (long k = 0; f && inundar_.load() && enviar(f.get(), bloco.c_str()); ++k) {
                    linhas_ += 32;
                    if (k % 256 == 0 && memoriaPrivadaMiB() > 1024) {
                        paradoPorMemoria_ = true;
                        break;
                    }
                }
            });
    }
    ~Inundacao() { parar(); }
    long parar() {
        inundar_ = false;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        return linhas_.load();
    }
    bool paradoPorMemoria() const { return paradoPorMemoria_.load(); }

private:
    std::atomic<bool> inundar_{true}, paradoPorMemoria_{false};
    std::atomic<long> linhas_{0};
    std::vector<std::thread> threads_;
};

// The floor, paced the same way: a client writes the same lines to a pipe of our own; a
// reader thread takes each read and posts one handler per piece to the pieces' UI threads (the
// same queues); a piece is reached when its handler runs. With `inundadores`, as many more
// clients flood the same pipe as they flood the component's, each read by a thread that
// discards what it reads.
Latencias pisoDaLatencia(Barra& b, int amostras, std::chrono::milliseconds periodo, int inundadores = 0,
                         std::chrono::seconds limite = 120s, std::chrono::milliseconds espera = 5000ms) {
    const std::wstring nome = ajuda::canoUnico(inundadores ? L"piso-latencia-inundado" : L"piso-latencia");
    auto instancia = [&] {
        return HandleDeArquivo(CreateNamedPipeW(nome.c_str(), PIPE_ACCESS_INBOUND,
                                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                                PIPE_UNLIMITED_INSTANCES, 0, 4096, 0, nullptr));
    };
    HandleDeArquivo servidor = instancia();
    std::vector<Com<xaml::IDispatcherQueue>> filas;
    for (standin::ThreadDeUi* u : b.donos) filas.push_back(u->fila());
    Amostrador amostrador(filas.size());
    std::thread leitor([&] {
        ConnectNamedPipe(servidor.get(), nullptr);
        char buf[256];
        DWORD n = 0;
        while (ReadFile(servidor.get(), buf, sizeof buf, &n, nullptr) && n > 0) {
            for (std::size_t i = 0; i < filas.size(); ++i) {
                auto h = host::manipuladorDeFila([&amostrador, i] { amostrador.marcar(i); });
                boolean aceito = 0;
                filas[i]->TryEnqueue(h.get(), &aceito);
            }
        }
    });
    Latencias l;
    {
        HandleDeArquivo c = ajuda::abrirCliente(nome);
        std::vector<std::thread> descartes;
        for (int i = 0; i < inundadores; ++i)
            descartes.emplace_back([h = std::make_shared<HandleDeArquivo>(instancia())] {
                ConnectNamedPipe(h->get(), nullptr);
                char buf[256];
                DWORD n = 0;
                while (ReadFile(h->get(), buf, sizeof buf, &n, nullptr) && n > 0) {
                }
            });
        {
            Inundacao inundacao(nome, inundadores);
            if (c) l = amostrador.amostrar(b, c.get(), amostras, periodo, limite, espera, [] {});
        }
        for (auto& t : descartes) t.join();
    }
    leitor.join();
    for (auto& u : b.uis) u->esperarFila();
    return l;
}

void relatarLatencia(const char* oque, const Latencias& l, const Latencias& piso, double meta) {
    std::printf("  %s: %zu amostras (%d sem resposta a tempo)%s\n", oque, l.us.size(), l.perdidas,
                l.desistiu ? "; interrompido: amostras perdidas ou acima de 100 ms (filas sem limite)" : "");
    if (l.us.empty() || piso.us.empty()) return;
    std::printf("    p50 %8.1f us   piso p50 %8.1f us   razao %5.2f\n", quantil(l.us, 0.5), quantil(piso.us, 0.5),
                quantil(l.us, 0.5) / quantil(piso.us, 0.5));
    linhaDeMeta("p99", quantil(l.us, 0.99), quantil(piso.us, 0.99), "us", meta, "razao <=");
}

void secaoDaLatencia(int amostras) {
    std::printf("\n== Do comando ao ultimo manipulador na thread de UI (2 threads de UI, 2 pecas cada), pela DLL ==\n");
    const auto periodo = 4ms;
    Barra b(2, 2);
    HandleDeArquivo c = cliente();
    enviar(c.get(), "cor 123456\n");
    // the first colour animates: frames until it is shown and the frames have stopped (the
    // samples are taken with no frames running, so that each colour is carried by a handler)
    auto parados = [&] {
        for (auto& u : b.uis)
            if (u->assinaturas() != 0) return false;
        return true;
    };
    for (int i = 0; i < 300 && !(b.mostra(xaml::Color{255, 0x12, 0x34, 0x56}) && parados()); ++i) {
        Sleep(10);
        for (auto& u : b.uis) u->quadro();
    }
    Latencias sozinho = medirLatencia(b, c.get(), amostras, periodo, 120s, 5000ms);
    Latencias piso = pisoDaLatencia(b, amostras, periodo);
    relatarLatencia("um cliente sozinho", sozinho, piso, 1.3);

    // 8 more clients flood the pipe with "normal" (no flooder holds a colour, so the
    // well-behaved client's colour stays the one in force); the floor is flooded the same way.
    double antes = memoriaPrivadaMiB();
    Latencias inundado;
    long linhas = 0;
    bool paradoPorMemoria = false;
    {
        Inundacao inundacao(ajuda::nomeDoCanoReal(), 8);
        // Without coalescing the host's queues (and memory) grow by tens of MB a second: the
        // sampler then gives up after a few slow samples.
        inundado = medirLatencia(b, c.get(), amostras, periodo, 60s, 1000ms);
        paradoPorMemoria = inundacao.paradoPorMemoria();
        linhas = inundacao.parar();
    }
    double durante = memoriaPrivadaMiB();
    Latencias pisoInundado = pisoDaLatencia(b, amostras, periodo, 8, 60s, 1000ms);
    std::printf("  (linhas dos 8 inundadores: %ld; memoria privada do anfitriao: %.0f MiB antes, %.0f MiB no fim da inundacao%s)\n",
                linhas, antes, durante, paradoPorMemoria ? "; inundacao parada ao passar de 1 GiB" : "");
    relatarLatencia("com 8 clientes inundando o cano (piso inundado da mesma maneira)", inundado, pisoInundado, 3.0);
}

// ---- A client writing many lines per write ------------------------------------------------------

// Lines a second that reach the reader of `nome` from one client writing `porEscrita` lines
// per write for about two seconds; FlushFileBuffers waits until the reader has read them all.
double linhasPorSegundo(const std::wstring& nome, int porEscrita, const char* (*linha)(long)) {
    HandleDeArquivo c = ajuda::abrirCliente(nome);
    if (!c) return -1;
    long linhas = 0;
    std::string bloco;
    const double t0 = agoraNs();
    for (long k = 0; agoraNs() - t0 < 2e9; ++k) {
        bloco.clear();
        for (int i = 0; i < porEscrita; ++i) bloco += linha(k * porEscrita + i);
        if (!ajuda::escrever(c.get(), bloco)) break;
        linhas += porEscrita;
    }
    FlushFileBuffers(c.get());
    return double(linhas) / ((agoraNs() - t0) / 1e9);
}

// Colour lines, each another colour; ultimaDoLote gives the line a run ends with.
const char* linhaDeCor(long i) {
    static thread_local char s[16];
    std::snprintf(s, sizeof s, "cor %06lx\n", (i * 2654435761u) & 0xFFFFFF);
    return s;
}

// The floor: a pipe of our own made as the component's is, read in 256-byte reads that are
// discarded.
double linhasDoPiso(int porEscrita) {
    const std::wstring nome = ajuda::canoUnico(L"piso-lote");
    HandleDeArquivo servidor(CreateNamedPipeW(nome.c_str(), PIPE_ACCESS_INBOUND,
                                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                              PIPE_UNLIMITED_INSTANCES, 0, 4096, 0, nullptr));
    std::thread leitor([&] {
        ConnectNamedPipe(servidor.get(), nullptr);
        char buf[256];
        DWORD n = 0;
        while (ReadFile(servidor.get(), buf, sizeof buf, &n, nullptr) && n > 0) {
        }
    });
    double r = linhasPorSegundo(nome, porEscrita, linhaDeCor);
    leitor.join();
    return r;
}

void secaoDoLote(int rodadas) {
    std::printf("\n== Um cliente que escreve muitas linhas por escrita, pela DLL ==\n");
    std::printf("  linhas aceites por segundo ao lado de um leitor que descarta o que le (o mesmo cano, as mesmas escritas);\n"
                "  8 pecas numa thread de UI cujos quadros correm a 60 por segundo (o anfitriao a desenhar a animacao),\n"
                "  ou parados (nenhum quadro: cada leitura manda um manipulador), ou sem pecas\n");
    const xaml::Color azul{255, 0x00, 0x78, 0xD7};
    struct Caso {
        const char* nome;
        int pecas;
        standin::Quadros quadros;
    } casos[] = {{"8 pecas, quadros a correr", 8, standin::Quadros::TempoReal},
                 {"8 pecas, quadros parados", 8, standin::Quadros::Manual},
                 {"sem pecas", 0, standin::Quadros::Manual}};
    for (const Caso& caso : casos)
        for (int porEscrita : {1, 32}) {
            Barra b(caso.pecas, 1, caso.quadros);
            standin::ThreadDeUi* ui = b.uis[0].get();
            const bool correndo = caso.quadros == standin::Quadros::TempoReal;
            std::vector<double> comp, piso;
            bool final = true;
            for (int r = 0; r < rodadas; ++r) {
                comp.push_back(linhasPorSegundo(ajuda::nomeDoCanoReal(), porEscrita, linhaDeCor));
                // The last command stays in force: a line of its own, then (frames) until it is shown.
                HandleDeArquivo c = cliente();
                enviar(c.get(), "cor 0078d7\n");
                if (correndo) {
                    final = ajuda::esperarAte([&] { return b.mostra(azul); }, 5s) && final;
                } else {
                    if (caso.pecas) ajuda::esperarAte([&] { return ui->assinaturas() == 1; }, 5s);
                    for (int i = 0; i < 200 && !b.mostra(azul); ++i) {
                        Sleep(10);
                        ui->esperarFila();
                        ui->quadro();
                    }
                    final = final && b.mostra(azul);
                }
                piso.push_back(linhasDoPiso(porEscrita));
            }
            double cm = quantil(comp, 0.5), pm = quantil(piso, 0.5);
            std::printf("  %-26s %2d linhas por escrita: %9.0f linhas/s   piso %9.0f linhas/s   razao %.2f%s   (a ultima cor ficou: %s)\n",
                        caso.nome, porEscrita, cm, pm, cm / pm, porEscrita == 32 && correndo ? "   (meta: >= 0.80)" : "",
                        final ? "sim" : "NAO");
        }
}

// ---- Registration of 4,096 pieces ----------------------------------------------------------------

// Rectangles reported one after another to the watcher the DLL advised, as the host reports
// them, each registered by the DLL: the time of each report, beside the floor of each: the host
// calls any registration must make (the element behind the handle, the walk up to its taskbar
// background, its weak reference and the thread's queue), made straight on the ABI.
void secaoDoRegistro() {
    std::printf("\n== Registar 4096 pecas, uma depois da outra, pela DLL ==\n");
    constexpr int n = 4096;
    auto ui = standin::ThreadDeUi::criar(true, standin::Quadros::Manual);
    Com<IVisualTreeServiceCallback> vigia = standin::observador(0);
    Com<IUnknown> sitio = standin::criarSitio();
    Com<IXamlDiagnostics> diagnostico;
    sitio->QueryInterface(__uuidof(IXamlDiagnostics), diagnostico.putVoid());
    auto arvore = estatica<xaml::IVisualTreeHelperStatics>(xaml::classeVisualTreeHelper);
    auto estaticaDaFila = estatica<xaml::IDispatcherQueueStatics>(xaml::classeDispatcherQueue);
    if (!vigia || !diagnostico || !arvore || !estaticaDaFila) {
        std::printf("  sem observador ou sem sitio\n");
        return;
    }
    bancada::PisoDoAnfitriao classificar(diagnostico.get(), arvore.get());
    std::vector<Com<IInspectable>> elementos;
    std::vector<std::wstring> nomes;
    std::vector<VisualElement> ves;
    std::vector<double> tempos, pisos, repetidos, melhorRepetido;
    double piorDaMaquina = 0;
    auto soma = [](const std::vector<double>& v) {
        double t = 0;
        for (double x : v) t += x;
        return t;
    };
    std::wstring tipo = L"Windows.UI.Xaml.Shapes.Rectangle";
    ui->executar([&] {
        standin::Elemento fe;
        fe.tipo = fe.classe = L"Taskbar.TaskbarBackground";
        elementos.push_back(standin::criarElemento(fe, ui.get()));
        IInspectable* fundoDaBarra = elementos.back().get();
        nomes.reserve(n);
        for (int i = 0; i < n; ++i) {
            standin::Elemento e;
            e.tipo = tipo;
            e.nome = i % 2 ? L"BackgroundStroke" : L"BackgroundFill";
            e.forma = true;
            elementos.push_back(standin::criarElemento(e, ui.get()));
            standin::definirPai(elementos.back().get(), fundoDaBarra);
            nomes.push_back(e.nome);
            VisualElement ve{};
            ve.Handle = standin::handleDe(elementos.back().get());
            ve.Type = tipo.data();
            ve.Name = nomes.back().data();
            ves.push_back(ve);
        }
        for (const VisualElement& ve : ves) {
            double t0 = agoraNs();
            vigia->OnVisualTreeChange(ParentChildRelation{}, ve, VisualMutationAdd);
            tempos.push_back(agoraNs() - t0);
        }
        // Reported again, five times: each a duplicate, which looks for dead entries and asks
        // the index, under the registry lock, and writes no line. The same report does the same
        // work in every pass while the machine's interruptions land at random: its best pass is
        // what the work costs.
        melhorRepetido.assign(ves.size(), 1e300);
        for (int passe = 0; passe < 5; ++passe) {
            for (std::size_t i = 0; i < ves.size(); ++i) {
                double t0 = agoraNs();
                vigia->OnVisualTreeChange(ParentChildRelation{}, ves[i], VisualMutationAdd);
                const double t = agoraNs() - t0;
                repetidos.push_back(t);
                melhorRepetido[i] = std::min(melhorRepetido[i], t);
            }
        }
        // The machine alone, on the same thread, for as long as one pass took.
        const double ate = agoraNs() + soma(repetidos) / 5;
        for (double antes = agoraNs();;) {
            const double agora = agoraNs();
            piorDaMaquina = std::max(piorDaMaquina, agora - antes);
            if (agora >= ate) break;
            antes = agora;
        }
        for (const VisualElement& ve : ves) {
            double t0 = agoraNs();
            volatile bool achou = classificar(ve);
            (void)achou;
            Com<IInspectable> objeto;
            diagnostico->GetIInspectableFromHandle(ve.Handle, objeto.put());
            Com<IWeakReferenceSource> fonte;
            if (objeto) objeto->QueryInterface(__uuidof(IWeakReferenceSource), fonte.putVoid());
            Com<IWeakReference> fraca;
            if (fonte) fonte->GetWeakReference(fraca.put());
            Com<xaml::IDispatcherQueue> fila;
            estaticaDaFila->GetForCurrentThread(fila.put());
            pisos.push_back(agoraNs() - t0);
        }
    });
    auto parte = [&](std::size_t de, std::size_t ate) {
        return std::vector<double>(tempos.begin() + long(de), tempos.begin() + long(ate));
    };
    std::printf("  todas (com a linha de registo de cada uma, fora da trava): %.1f ms   piso %.1f ms   razao %.2f\n", soma(tempos) / 1e6,
                soma(pisos) / 1e6, soma(tempos) / soma(pisos));
    std::printf("  todas de novo (repetidas: poda e indice sob a trava, sem linha): %.1f ms   piso %.1f ms   razao %.2f   (meta: <= 50 ms)\n",
                soma(repetidos) / 5 / 1e6, soma(pisos) / 1e6, soma(repetidos) / 5 / soma(pisos));
    std::printf("  repetida (5 passes): mediana %.1f us, p99 %.1f us, maximo medido %.1f us   (piso do maximo: a maior pausa da maquina %.1f us)\n",
                quantil(repetidos, 0.5) / 1e3, quantil(repetidos, 0.99) / 1e3, quantil(repetidos, 1.0) / 1e3, piorDaMaquina / 1e3);
    std::printf("  repetida, o trabalho (a pior no seu melhor passe; limita de cima a trava): %.1f us   (meta: <= 20 us)\n",
                quantil(melhorRepetido, 1.0) / 1e3);
    std::printf("  por registo: mediana das primeiras 64 %.1f us, das ultimas 64 %.1f us, p99 %.1f us, maximo %.1f us   (piso: mediana %.1f us)\n",
                quantil(parte(0, 64), 0.5) / 1e3, quantil(parte(n - 64, n), 0.5) / 1e3, quantil(tempos, 0.99) / 1e3,
                quantil(tempos, 1.0) / 1e3, quantil(pisos, 0.5) / 1e3);
    ui->executar([&] { elementos.clear(); });
}

// ---- Start-up ----------------------------------------------------------------------------------

struct FigurasDoInicio {
    double setSite = -1, canoPronto = -1, primeiraCor = -1, corInteira = -1;
    double memoriaAntes = -1, memoriaDepois = -1, memoriaComCor = -1;
};

// From the attach (LoadLibrary, DllGetClassObject, CreateInstance, SetSite) to the pipe ready
// and to the first colour on a taskbar of two pieces that existed before the attach.
FigurasDoInicio medirInicio(Anfitriao& anfitriao, Barra& b, HRESULT& hr) {
    FigurasDoInicio f;
    standin::ThreadDeUi* ui = b.uis[0].get();
    f.memoriaAntes = memoriaPrivadaMiB();
    const double t0 = agoraNs();
    hr = anfitriao.anexar();
    f.setSite = agoraNs() - t0;
    HandleDeArquivo c;
    for (;;) {
        c = HandleDeArquivo(CreateFileW(ajuda::nomeDoCanoReal().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (c || agoraNs() - t0 > 10e9) break;
        Sleep(0);
    }
    f.canoPronto = agoraNs() - t0;
    f.memoriaDepois = memoriaPrivadaMiB();
    if (!c || FAILED(hr)) return f;
    const xaml::Color azul{255, 0x00, 0x78, 0xD7};
    enviar(c.get(), "cor 0078d7\n");
    for (int i = 0; i < 2000 && f.corInteira < 0; ++i) {
        ui->esperarFila();
        ui->quadro();
        bool mudou = true;
        for (std::size_t k = 0; k < b.retangulos.size(); ++k) {
            Com<xaml::IBrush> p = standin::preenchimentoDe(b.retangulos[k]);
            mudou = mudou && p && p.get() != b.originais[k].get() && !(standin::corDoPincel(p.get()) == fundo);
        }
        if (mudou && f.primeiraCor < 0) f.primeiraCor = agoraNs() - t0;
        if (b.mostra(azul)) f.corInteira = agoraNs() - t0;
        if (f.corInteira < 0) Sleep(1);
    }
    f.memoriaComCor = memoriaPrivadaMiB();
    enviar(c.get(), "normal\n");
    return f;
}

void relatarInicio(const FigurasDoInicio& f) {
    std::printf("\n== Arranque, pela DLL (uma barra de 2 pecas antes do anexo) ==\n");
    std::printf("  SetSite (LoadLibrary .. SetSite devolvido) %.2f ms; ate ao cano pronto %.2f ms\n", f.setSite / 1e6, f.canoPronto / 1e6);
    std::printf("  do anexo a primeira cor a caminho %.1f ms; a cor inteira (com os 800 ms da curva) %.1f ms\n", f.primeiraCor / 1e6,
                f.corInteira / 1e6);
    std::printf("  memoria privada do anfitriao: antes %.2f MiB, com o cano pronto %.2f MiB, com a cor %.2f MiB\n", f.memoriaAntes,
                f.memoriaDepois, f.memoriaComCor);
    wchar_t caminho[MAX_PATH] = {};
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (GetModuleFileNameW(GetModuleHandleW(L"ulo-barra.dll"), caminho, MAX_PATH) &&
        GetFileAttributesExW(caminho, GetFileExInfoStandard, &d))
        std::printf("  ulo-barra.dll no disco: %lu bytes (com simbolos; sem eles: scripts/bancada.sh)\n", d.nFileSizeLow);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::wstring so = argc > 1 ? argv[1] : L"";
    int amostras = argc > 2 ? _wtoi(argv[2]) : 2000;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    OpcoesDoAnfitriao o;
    o.barras = 0;
    o.quadros = standin::Quadros::Manual;
    Anfitriao anfitriao(o);
    HRESULT hr = E_FAIL;
    FigurasDoInicio inicio;
    {
        Barra b(2);  // found by the watcher when it is advised
        inicio = medirInicio(anfitriao, b, hr);
    }
    if (FAILED(hr) || !ajuda::esperarAte([] { return standin::observadores() == 1; })) {
        std::printf("a DLL nao se anexou: 0x%08lX\n", static_cast<unsigned long>(hr));
        return 1;
    }
    bool contando = contarAlocacoesDe<Componente>(L"ulo-barra.dll") && contarAlocacoesDe<Anfitriao_>(L"ulo-standin.dll");
    std::printf("ulo-barra.dll anexada; alocacoes contadas pela tabela de importacao: %s\n", contando ? "sim" : "NAO");
    if (so.empty() || so == L"inicio") relatarInicio(inicio);
    if (so.empty() || so == L"quadros") secaoDosQuadros(6);
    if (so.empty() || so == L"volta") secaoDoFimDaVolta();
    if (so.empty() || so == L"rejeicao") secaoDaRejeicao(15);
    if (so.empty() || so == L"lote") secaoDoLote(3);
    if (so.empty() || so == L"registro") secaoDoRegistro();
    if (so.empty() || so == L"latencia") secaoDaLatencia(amostras);
    std::fflush(stdout);
    // The component's threads never stop; the process ends here, as a host's does.
    ExitProcess(0);
}
