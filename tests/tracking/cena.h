// A small taskbar for the tracking and painting tests: UI threads of the stand-in, a
// diagnostics site and one watcher, with the elements reported to it on their own thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "channel/pedidos.h"
#include "host/relogio.h"
#include "painting/tema.h"
#include "standin/standin.h"
#include "tests/apoio/apoio.h"
#include "tracking/guardar.h"
#include "tracking/registros.h"
#include "tracking/vigia.h"

class Cena : public ::testing::Test {
protected:
    void SetUp() override {
        standin::reiniciar();
        standin::definirRelogioNs(1'000'000'000);
        host::definirRelogio(&standin::relogioNs);
        reiniciarComponente();
        ui = standin::ThreadDeUi::criar();
        sitio = standin::criarSitio();
        sitio->QueryInterface(__uuidof(IXamlDiagnostics), diagnostico.putVoid());
        ASSERT_TRUE(diagnostico);
        vigia = novoVigia(diagnostico.get());
    }

    void TearDown() override {
        reiniciarComponente();
        host::definirRelogio(nullptr);
    }

    // Every piece of component state a test can leave behind: the registries, the theme
    // override (lifted with no root left to hear it) and the client table.
    static void reiniciarComponente() {
        esquecerRegistros();
        aplicarTema(std::nullopt);
        std::lock_guard<Trava> trava(travaDosClientes);
        clientes.clear();
        ultimoCliente = 0;
    }

    // Reports `e` to the watcher on thread `t`, as the host does; returns its answer.
    HRESULT reportar(standin::ThreadDeUi& t, IInspectable* e, const wchar_t* tipo, const wchar_t* nome,
                     VisualMutationType m = VisualMutationAdd, bool outroHandle = false) {
        HRESULT hr = 0x12345678;
        std::wstring bTipo = tipo ? tipo : L"", bNome = nome ? nome : L"";
        t.executar([&] {
            VisualElement ve{};
            ve.Handle = standin::handleDe(e, outroHandle);
            ve.Type = tipo ? bTipo.data() : nullptr;
            ve.Name = nome ? bNome.data() : nullptr;
            hr = vigia->OnVisualTreeChange(ParentChildRelation{}, ve, m);
        });
        return hr;
    }

    Com<IInspectable> elemento(standin::ThreadDeUi* t, const wchar_t* tipo, const wchar_t* nome = L"",
                               const wchar_t* classe = L"", xaml::ElementTheme tema = xaml::ElementTheme::Default,
                               bool forma = false) {
        standin::Elemento e;
        e.tipo = tipo;
        e.nome = nome;
        e.classe = classe;
        e.tema = tema;
        e.forma = forma;
        return standin::criarElemento(e, t);
    }

    // A "Taskbar.TaskbarBackground" with one rectangle under it, reported to the watcher.
    struct Retangulo {
        Com<IInspectable> fundo, forma;
    };
    Retangulo retangulo(standin::ThreadDeUi& t, const wchar_t* nome, Com<xaml::IBrush> fill) {
        Retangulo r;
        r.fundo = elemento(&t, L"Taskbar.TaskbarBackground", L"", L"Taskbar.TaskbarBackground");
        r.forma = elemento(&t, L"Windows.UI.Xaml.Shapes.Rectangle", nome, L"", xaml::ElementTheme::Default, true);
        standin::definirPai(r.forma.get(), r.fundo.get());
        if (fill) standin::definirPreenchimento(r.forma.get(), fill.get());
        return r;
    }

    // Registers a painted-to-be piece on `t` and returns its record.
    std::shared_ptr<Peca> peca(standin::ThreadDeUi& t, Com<xaml::IBrush> fill, Retangulo* guardado = nullptr,
                               const wchar_t* nome = L"BackgroundFill") {
        Retangulo r = retangulo(t, nome, fill);
        EXPECT_EQ(S_OK, reportar(t, r.forma.get(), L"Windows.UI.Xaml.Shapes.Rectangle", nome));
        std::lock_guard<Trava> trava(travaDasListas);
        EXPECT_FALSE(pecas.empty());
        if (guardado) *guardado = r;
        mantidos.push_back(r.fundo);
        mantidos.push_back(r.forma);
        return pecas.empty() ? nullptr : pecas.back();
    }

    // Takes the rectangle out of its tree and drops every reference the test holds: the
    // element is gone.
    void esquecer(Retangulo& r) {
        standin::remover(r.forma.get());
        for (IInspectable* e : {r.forma.get(), r.fundo.get()})
            mantidos.erase(std::remove_if(mantidos.begin(), mantidos.end(), [e](const Com<IInspectable>& m) { return m.get() == e; }),
                           mantidos.end());
        r = Retangulo{};
    }

    std::shared_ptr<Raiz> raiz(standin::ThreadDeUi& t, Com<IInspectable>* guardado = nullptr,
                               xaml::ElementTheme tema = xaml::ElementTheme::Default,
                               const wchar_t* tipo = L"Taskbar.TaskbarFrame") {
        Com<IInspectable> e = elemento(&t, tipo, L"", L"", tema);
        EXPECT_EQ(S_OK, reportar(t, e.get(), tipo, L""));
        mantidos.push_back(e);
        if (guardado) *guardado = e;
        std::lock_guard<Trava> trava(travaDasListas);
        EXPECT_FALSE(raizes.empty());
        return raizes.empty() ? nullptr : raizes.back();
    }

    std::size_t quantasRaizes() {
        std::lock_guard<Trava> trava(travaDasListas);
        return raizes.size();
    }
    std::size_t quantasPecas() {
        std::lock_guard<Trava> trava(travaDasListas);
        return pecas.size();
    }

    std::unique_ptr<standin::ThreadDeUi> ui;
    Com<IUnknown> sitio;
    Com<IXamlDiagnostics> diagnostico;
    Com<IVisualTreeServiceCallback2> vigia;
    std::vector<Com<IInspectable>> mantidos;
};

inline xaml::Color argb(unsigned v) {
    return {BYTE(v >> 24), BYTE(v >> 16), BYTE(v >> 8), BYTE(v)};
}

// Keeps a UI thread inside one task until released, as a host thread busy with other work.
class Ocupada {
public:
    explicit Ocupada(standin::ThreadDeUi& t) {
        thread_ = std::thread([this, &t] {
            t.executar([this] {
                std::unique_lock<std::mutex> l(m_);
                presa_ = true;
                cv_.notify_all();
                cv_.wait(l, [this] { return solta_; });
            });
        });
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return presa_; });
    }
    ~Ocupada() { soltar(); }
    void soltar() {
        {
            std::lock_guard<std::mutex> l(m_);
            solta_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool presa_ = false, solta_ = false;
    std::thread thread_;
};
