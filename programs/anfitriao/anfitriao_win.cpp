#include "programs/anfitriao/anfitriao.h"

#include <ocidl.h>

#include "attach/classe.h"
#include "programs/comum/sistema_win.h"

namespace {

// Keeps the trailing separator, so a file name can be appended directly: C:\x\a.exe gives C:\x\.
// If the system call fails, n is 0 and the result is empty.
std::wstring pastaDoExe() {
    std::wstring caminho(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
    caminho.resize(n);
    auto barra = caminho.find_last_of(L"\\/");
    return barra == std::wstring::npos ? std::wstring() : caminho.substr(0, barra + 1);
}

// Must run on the UI thread that will use the brush. The gradient ignores colour and opacity, and
// Nenhum gives null, which callers pass on as no fill.
Com<xaml::IBrush> pincelInicial(const OpcoesDoAnfitriao& o) {
    switch (o.preenchimento) {
    case OpcoesDoAnfitriao::Preenchimento::Solido: return standin::pincelSolido(o.cor, o.opacidade);
    case OpcoesDoAnfitriao::Preenchimento::Acrilico: return standin::pincelAcrilico(o.cor, o.opacidade);
    case OpcoesDoAnfitriao::Preenchimento::Gradiente: return standin::pincelGradiente();
    case OpcoesDoAnfitriao::Preenchimento::Nenhum: break;
    }
    return nullptr;
}

}  // namespace

Anfitriao::Anfitriao(const OpcoesDoAnfitriao& opcoes) : opcoes_(opcoes) {
    for (int i = 0; i < opcoes_.barras; ++i) {
        threads_.push_back(standin::ThreadDeUi::criar(true, opcoes_.quadros));
        // The pointer stays good while threads_ grows, because reallocation moves the unique_ptr
        // and not the thread object.
        standin::ThreadDeUi* t = threads_.back().get();
        Barra b{t, {}, {}, {}, {}, {}};
        Com<xaml::IBrush> pFill, pStroke;
        // Like every dependency object, the brushes belong to the UI thread that makes them.
        t->executar([&] {
            pFill = pincelInicial(opcoes_);
            pStroke = pincelInicial(opcoes_);
            auto elemento = [](const wchar_t* tipo, const wchar_t* nome, bool forma) {
                standin::Elemento e;
                e.tipo = tipo;
                e.nome = nome;
                e.forma = forma;
                return e;
            };
            standin::Elemento frame = elemento(L"Taskbar.TaskbarFrame", L"TaskbarFrame", false);
            standin::Elemento fundo = elemento(L"Taskbar.TaskbarBackground", L"BackgroundElement", false);
            fundo.classe = L"Taskbar.TaskbarBackground";
            standin::Elemento fill = elemento(L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundFill", true);
            standin::Elemento stroke = elemento(L"Windows.UI.Xaml.Shapes.Rectangle", L"BackgroundStroke", true);
            standin::Elemento bandeja = elemento(L"SystemTray.SystemTrayFrame", L"SystemTrayFrame", false);
            b.frame = standin::criarElemento(frame, t);
            b.fundo = standin::criarElemento(fundo, t);
            b.preenchimento = standin::criarElemento(fill, t);
            b.contorno = standin::criarElemento(stroke, t);
            b.bandeja = standin::criarElemento(bandeja, t);
            if (opcoes_.recursosDeTema) {
                for (IInspectable* forma : {b.preenchimento.get(), b.contorno.get()}) {
                    Com<xaml::IBrush> claro = standin::pincelSolido(xaml::Color{255, 0xF3, 0xF3, 0xF3});
                    // The light brush is not kept; pinceis_ holds the dark one, so with theme
                    // resources pincelOriginal means the dark fill.
                    standin::definirRecursosDePreenchimento(forma, claro.get(), forma == b.preenchimento.get() ? pFill.get() : pStroke.get());
                }
                for (IInspectable* frame : {b.frame.get(), b.bandeja.get()})
                    standin::definirRecursosDeTema(frame, xaml::ElementTheme::Light, xaml::ElementTheme::Dark);
            } else {
                standin::definirPreenchimento(b.preenchimento.get(), pFill.get());
                standin::definirPreenchimento(b.contorno.get(), pStroke.get());
            }
            // Parents go in before their children, and fills and themes are already set, so each
            // element enters the tree with its starting look.
            standin::adicionar(b.frame.get(), nullptr);
            standin::adicionar(b.fundo.get(), b.frame.get());
            standin::adicionar(b.preenchimento.get(), b.fundo.get());
            standin::adicionar(b.contorno.get(), b.fundo.get());
            standin::adicionar(b.bandeja.get(), b.frame.get());
        });
        // Pushed even when null, or the two-per-bar indexing would shift for later bars.
        pinceis_.push_back(pFill);
        pinceis_.push_back(pStroke);
        barras_.push_back(std::move(b));
    }
}

Anfitriao::~Anfitriao() {
    // The component lives on in the process (pinned, its threads never stop); only the
    // host's side goes, the trees before their threads, each let go on its own thread.
    for (std::size_t i = 0; i < barras_.size(); ++i) {
        barras_[i].thread->executar([&] {
            // This also clears the bar's thread pointer, which is harmless here because executar
            // was already called through it.
            barras_[i] = Barra{};
            pinceis_[2 * i] = nullptr;
            pinceis_[2 * i + 1] = nullptr;
        });
    }
    // The entries are empty by now, so clearing them on this thread releases no XAML object.
    barras_.clear();
    pinceis_.clear();
    threads_.clear();
}

HRESULT Anfitriao::anexar() {
    if (opcoes_.criarPastaDoRegistro) comum::criarPastaDoAplicativo();
    std::wstring caminho = opcoes_.dll.empty() ? pastaDoExe() + L"ulo-barra.dll" : opcoes_.dll;
    // No FreeLibrary follows, even on a later failure: once attached, the component's threads go
    // on running its code.
    HMODULE modulo = LoadLibraryW(caminho.c_str());
    // A module that isn't found is error 126, returned as 0x8007007E.
    if (!modulo) return HRESULT_FROM_WIN32(GetLastError());
    using Obter = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto obter = reinterpret_cast<Obter>(reinterpret_cast<void*>(GetProcAddress(modulo, "DllGetClassObject")));
    if (!obter) return HRESULT_FROM_WIN32(GetLastError());
    Com<IClassFactory> fabrica;
    HRESULT hr = obter(classeDaBarra, IID_IClassFactory, fabrica.putVoid());
    if (FAILED(hr)) return hr;
    Com<IObjectWithSite> ferramenta;
    hr = fabrica->CreateInstance(nullptr, IID_IObjectWithSite, ferramenta.putVoid());
    if (FAILED(hr)) return hr;
    sitio_ = standin::criarSitio();
    hr = ferramenta->SetSite(sitio_.get());
    // Kept whether or not SetSite succeeded, so the tool lives as long as the host; the caller
    // learns the outcome from hr.
    ferramenta_ = Com<IUnknown>(ferramenta.get());
    return hr;
}

const std::vector<Anfitriao::Barra>& Anfitriao::barras() const {
    return barras_;
}

Com<xaml::IBrush> Anfitriao::pincelOriginal(int barra, bool contorno) const {
    // Bar 1's stroke is 1 * 2 + 1 = 3. A bar out of range, including a negative one that wraps to
    // a huge index, makes at() throw std::out_of_range.
    return pinceis_.at(static_cast<std::size_t>(barra) * 2 + (contorno ? 1 : 0));
}
