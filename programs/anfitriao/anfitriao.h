// Plays the taskbar's host with the XAML stand-in: UI threads, each with a taskbar tree,
// and the attach done as a real host does it, through the library's exports only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "platform/xaml.h"
#include "standin/standin.h"

struct OpcoesDoAnfitriao {
    int barras = 2;  // UI threads, one taskbar tree each
    enum class Preenchimento { Solido, Acrilico, Gradiente, Nenhum } preenchimento = Preenchimento::Solido;
    xaml::Color cor{255, 0x20, 0x20, 0x20};  // colour (or tint) of the rectangles' own brushes
    double opacidade = 1.0;                  // Brush.Opacity (solid) or TintOpacity (acrylic)
    standin::Quadros quadros = standin::Quadros::TempoReal;
    std::wstring dll;  // empty: ulo-barra.dll beside the exe
    // Play the controlling application: create the application-identifier folder of the
    // log before the attach, so that the component's log is written.
    bool criarPastaDoRegistro = false;
    // The rectangles' fill and the frames' theme come from theme resources, as a real
    // taskbar's do: the fill above for the dark system theme and a light one (F3F3F3) for the
    // light theme; the frames Dark or Light with the system. Otherwise they are local values.
    bool recursosDeTema = false;
};

class Anfitriao {
public:
    explicit Anfitriao(const OpcoesDoAnfitriao& opcoes);
    ~Anfitriao();
    Anfitriao(const Anfitriao&) = delete;
    Anfitriao& operator=(const Anfitriao&) = delete;

    // LoadLibraryW, DllGetClassObject, IClassFactory::CreateInstance(IObjectWithSite),
    // SetSite(the stand-in's site). The first failing step's result; S_OK when attached.
    HRESULT anexar();

    struct Barra {
        standin::ThreadDeUi* thread;
        // "Taskbar.TaskbarFrame" > "Taskbar.TaskbarBackground" > "BackgroundFill", "BackgroundStroke";
        // "SystemTray.SystemTrayFrame" under the frame.
        Com<IInspectable> frame, fundo, preenchimento, contorno, bandeja;
    };
    const std::vector<Barra>& barras() const;

    // Each rectangle's starting fill, as the host set it (for checking a return).
    Com<xaml::IBrush> pincelOriginal(int barra, bool contorno) const;

private:
    OpcoesDoAnfitriao opcoes_;
    std::vector<std::unique_ptr<standin::ThreadDeUi>> threads_;
    std::vector<Barra> barras_;
    std::vector<Com<xaml::IBrush>> pinceis_;  // two per bar: fill, stroke
    Com<IUnknown> sitio_;
    Com<IUnknown> ferramenta_;
};
