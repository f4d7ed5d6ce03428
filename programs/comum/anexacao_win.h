// The controller's work: has ulo-barra.dll attached to the process that hosts the taskbar,
// through the XAML diagnostics attach of the system's Windows.UI.Xaml.dll, and keeps it
// attached across restarts of the taskbar. Messages go to a callback and a stop event ends
// every wait, so that a console program and a resident one share it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace comum {

enum class ResultadoDaAnexacao {
    Anexada,
    JaAnexada,
    Falhou,     // the call failed
    SemCano,    // the call succeeded, but the taskbar's process served no pipe in time
    SemBarra,   // no "Shell_TrayWnd" window
    SemFuncao,  // no Windows.UI.Xaml.dll in the system folder, or no entry point in it
    SemAcesso,  // the taskbar runs at another integrity level
    SemDll,     // the DLL to attach is not there
    Parada,     // the stop event came first
};

// How long the component's pipe may take to appear after an attach.
constexpr DWORD prazoDoCanoMs = 5000;
// Keeping attached: how often the taskbar's window is looked for, and the pause after a failure.
constexpr DWORD passoDaBarraMs = 250;
constexpr ULONGLONG pausaAposFalhaMs = 2000;

// The session-wide object held around "is it attached already" and the attach, so that two
// controllers started together attach once.
extern const wchar_t* const nomeDaTravaDeAnexar;

class Anexador {
public:
    using Dizer = std::function<void(const std::string&)>;
    using AoAnexar = std::function<void(ResultadoDaAnexacao, DWORD processo)>;

    // `dll`: empty for ulo-barra.dll beside the program; `diagnostico`: empty for
    // XamlDiagnostics.dll in the system folder. `parar`: a manual-reset event (or null).
    Anexador(std::wstring dll, std::wstring diagnostico, HANDLE parar, Dizer dizer);
    Anexador(const Anexador&) = delete;
    Anexador& operator=(const Anexador&) = delete;

    const std::wstring& dll() const { return dll_; }

    // Loads the system's Windows.UI.Xaml.dll and finds its entry point; SemFuncao (said) when
    // it cannot. Needed once, before anexar or manter.
    ResultadoDaAnexacao preparar();
    // Once: chooses the taskbar and attaches, unless the taskbar's own process serves the
    // pipe already. A pipe served by another process is named and the attach is done anyway.
    ResultadoDaAnexacao anexar();
    // Until the stop event: attaches to every new taskbar, told by "TaskbarCreated" or seen on
    // the next look. Must run on a thread that may own a window (it makes a hidden one to hear
    // the broadcast) and pumps its messages. `aoAnexar` hears every attach's result.
    void manter(AoAnexar aoAnexar = {});

private:
    ResultadoDaAnexacao anexarA(DWORD processo);
    void dizer(const std::string& s) const {
        if (dizer_) dizer_(s);
    }

    std::wstring dll_, diagnostico_;
    HANDLE parar_;
    Dizer dizer_;
    void* inicializar_ = nullptr;
};

}  // namespace comum
