// The watcher's reject path on a taskbar-like mix of 10,000 distinct elements, and the
// floor of each class: what any classification must at least do for that element (the
// string tests, plus the host calls the rules ask for). Shared by ulo_bench (native) and
// the Windows benchmark, which reaches the DLL's own watcher through the stand-in's site.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "platform/diagnostics.h"
#include "platform/xaml.h"
#include "standin/standin.h"

namespace bancada {

enum Classe { Comum, RetanguloQualquer, BarraSemSerRaiz, FundoFora, Classes };
inline const char* nomeDaClasse(int c) {
    static const char* nomes[] = {"comum", "retangulo", "barra-nao-raiz", "fundo-fora-da-barra"};
    return nomes[c];
}

// One element as the host reports it: its own copies of the strings, spread over the heap.
struct Amostra {
    std::wstring tipo, nome;
    VisualElement ve{};
    Com<IInspectable> objeto;  // the stand-in element, for the classes that reach the host
};

struct Mistura {
    std::vector<std::unique_ptr<Amostra>> porClasse[Classes];
    std::vector<Com<IInspectable>> ancestrais;
};

// 10,000 elements: 70 % plain controls, 20 % "Taskbar."/"SystemTray." elements that are
// neither frames nor themed, 8 % rectangles of other names, 2 % "BackgroundFill" or
// "BackgroundStroke" rectangles outside any taskbar background (three plain ancestors).
// The stand-in elements belong to `ui`; the order within each class is shuffled.
inline Mistura criarMistura(standin::ThreadDeUi* ui, int total = 10000) {
    static const wchar_t* comuns[] = {
        L"Windows.UI.Xaml.Controls.Grid", L"Windows.UI.Xaml.Controls.Border", L"Windows.UI.Xaml.Controls.TextBlock",
        L"Windows.UI.Xaml.Controls.ContentPresenter", L"Windows.UI.Xaml.Controls.Image", L"Windows.UI.Xaml.Controls.StackPanel",
        L"Windows.UI.Xaml.Controls.Canvas", L"Windows.UI.Xaml.Controls.Primitives.RepeatButton",
        L"Windows.UI.Xaml.Controls.ItemsPresenter", L"Windows.UI.Xaml.Controls.ScrollViewer",
        L"Microsoft.UI.Xaml.Controls.AnimatedIcon", L"Windows.UI.Xaml.Controls.FontIcon",
        L"Windows.UI.Xaml.Shapes.Path", L"Windows.UI.Xaml.Controls.Viewbox"};
    static const wchar_t* nomes[] = {L"", L"RootGrid", L"Icon", L"ContentPresenter", L"LabelText", L"ItemsPanel",
                                      L"BackgroundElement", L"Overlay", L"Badge", L"ScrollContentPresenter"};
    static const wchar_t* daBarra[] = {L"Taskbar.BotaoDaLista", L"Taskbar.PainelDeBotoes", L"Taskbar.RotuloDoBotao",
                                       L"Taskbar.IndicadorDeProgresso", L"Taskbar.CaixaDeBusca",
                                       L"SystemTray.VistaDeIcone", L"SystemTray.ConteudoDeTexto",
                                       L"SystemTray.RelogioDaBandeja", L"SystemTray.BotaoDeIcones"};
    static const wchar_t* retangulos[] = {L"", L"Indicator", L"HoverFill", L"FocusRect", L"Separator"};

    Mistura m;
    std::mt19937 gerador(20261224);
    const int quantos[Classes] = {total * 70 / 100, total * 8 / 100, total * 20 / 100, total * 2 / 100};
    std::uint64_t handle = 1u << 20;
    for (int c = 0; c < Classes; ++c) {
        for (int i = 0; i < quantos[c]; ++i) {
            auto a = std::make_unique<Amostra>();
            switch (c) {
            case Comum:
                a->tipo = comuns[gerador() % std::size(comuns)];
                a->nome = nomes[gerador() % std::size(nomes)];
                break;
            case RetanguloQualquer:
                a->tipo = L"Windows.UI.Xaml.Shapes.Rectangle";
                a->nome = retangulos[gerador() % std::size(retangulos)];
                break;
            case BarraSemSerRaiz:
                a->tipo = daBarra[gerador() % std::size(daBarra)];
                a->nome = nomes[gerador() % std::size(nomes)];
                break;
            case FundoFora:
                a->tipo = L"Windows.UI.Xaml.Shapes.Rectangle";
                a->nome = gerador() % 2 ? L"BackgroundFill" : L"BackgroundStroke";
                break;
            }
            a->tipo.reserve(a->tipo.size() + gerador() % 24);  // unequal blocks, so the strings do not line up
            a->ve.Type = a->tipo.data();
            a->ve.Name = a->nome.data();
            a->ve.Handle = handle++;
            if (c == BarraSemSerRaiz || c == FundoFora) {
                standin::Elemento e;
                e.tipo = a->tipo;
                e.nome = a->nome;
                e.forma = c == FundoFora;
                a->objeto = standin::criarElemento(e, ui);
                a->ve.Handle = standin::handleDe(a->objeto.get());
                if (c == FundoFora) {
                    IInspectable* filho = a->objeto.get();
                    for (int k = 0; k < 3; ++k) {
                        standin::Elemento p;
                        p.tipo = comuns[gerador() % std::size(comuns)];
                        m.ancestrais.push_back(standin::criarElemento(p, ui));
                        standin::definirPai(filho, m.ancestrais.back().get());
                        filho = m.ancestrais.back().get();
                    }
                }
            }
            m.porClasse[c].push_back(std::move(a));
        }
        std::shuffle(m.porClasse[c].begin(), m.porClasse[c].end(), gerador);
    }
    return m;
}

// The string tests every classification makes: lengths, then the literal comparisons.
inline bool pisoDasCadeias(const wchar_t* tipo, const wchar_t* nome) noexcept {
    std::size_t n = std::wcslen(tipo), k = std::wcslen(nome);
    bool r = false;
    r |= n >= 8 && std::wmemcmp(tipo, L"Taskbar.", 8) == 0;
    r |= n >= 11 && std::wmemcmp(tipo, L"SystemTray.", 11) == 0;
    r |= n == 32 && std::wmemcmp(tipo, L"Windows.UI.Xaml.Shapes.Rectangle", 32) == 0 &&
         ((k == 14 && std::wmemcmp(nome, L"BackgroundFill", 14) == 0) ||
          (k == 16 && std::wmemcmp(nome, L"BackgroundStroke", 16) == 0));
    return r;
}

// The host calls the rules ask for, made straight on the ABI: the object behind the handle,
// then the theme of a "Taskbar." element, or the walk over a rectangle's ancestors.
class PisoDoAnfitriao {
public:
    PisoDoAnfitriao(IXamlDiagnostics* diagnostico, xaml::IVisualTreeHelperStatics* arvore)
        : diagnostico_(diagnostico), arvore_(arvore) {}

    bool operator()(const VisualElement& ve) const {
        bool candidato = pisoDasCadeias(ve.Type, ve.Name);
        if (!candidato) return false;
        Com<IInspectable> objeto;
        if (FAILED(diagnostico_->GetIInspectableFromHandle(ve.Handle, objeto.put())) || !objeto) return false;
        if (ve.Type[0] == L'T' || ve.Type[0] == L'S') {
            Com<xaml::IFrameworkElement> fe1;
            Com<xaml::IFrameworkElement2> fe;
            objeto->QueryInterface(__uuidof(xaml::IFrameworkElement), fe1.putVoid());
            if (fe1) fe1->QueryInterface(__uuidof(xaml::IFrameworkElement2), fe.putVoid());
            xaml::ElementTheme t = xaml::ElementTheme::Default;
            return fe && SUCCEEDED(fe->get_RequestedTheme(&t)) && t != xaml::ElementTheme::Default;
        }
        Com<xaml::IShape> forma;
        Com<xaml::IDependencyObject> atual;
        objeto->QueryInterface(__uuidof(xaml::IShape), forma.putVoid());
        if (forma) forma->QueryInterface(__uuidof(xaml::IDependencyObject), atual.putVoid());
        for (int i = 0; atual && i < 12; ++i) {
            Com<xaml::IDependencyObject> pai;
            if (FAILED(arvore_->GetParent(atual.get(), pai.put())) || !pai) return false;
            HSTRING classe = nullptr;
            pai->GetRuntimeClassName(&classe);
            UINT32 n = 0;
            const wchar_t* texto = WindowsGetStringRawBuffer(classe, &n);
            bool achou = n == 25 && std::wmemcmp(texto, L"Taskbar.TaskbarBackground", 25) == 0;
            WindowsDeleteString(classe);
            if (achou) return true;
            atual = pai;
        }
        return false;
    }

private:
    IXamlDiagnostics* diagnostico_;
    xaml::IVisualTreeHelperStatics* arvore_;
};

// Nanoseconds per element of one pass of `f` over the elements of one class.
template <class F>
double nsPorElemento(const std::vector<std::unique_ptr<Amostra>>& v, F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& a : v) f(a->ve);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / double(v.size());
}

}  // namespace bancada
