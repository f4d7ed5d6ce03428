// The stand-in's own state, shared by its files; nothing here crosses the DLL edge.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "standin/standin.h"

namespace standin::interno {

// Counts the call and answers the failure injected for it, or S_OK.
HRESULT passar(Operacao op) noexcept;
void zerarPincelCriados() noexcept;
void contarPincelCriado() noexcept;

// ---- platform bits (plataforma_win.cpp / plataforma_native.cpp) ----
BSTR novoBstr(const std::wstring& s);
void liberarBstr(BSTR b) noexcept;
std::uint32_t idDaThread() noexcept;
// What a UI thread of the framework does to itself on start and end.
void iniciarThreadDeUi() noexcept;
void terminarThreadDeUi() noexcept;

// ---- threads ----
class FilaObj;

// The work loop of one UI thread (or of the helper thread for elements without one).
struct Nucleo : std::enable_shared_from_this<Nucleo> {
    std::mutex trava;
    std::condition_variable cv;
    std::deque<std::function<void()>> tarefas;
    bool parar = false;
    bool terminou = false;

    std::thread::id idStd;
    std::uint32_t id = 0;
    bool comFila = false;
    Quadros quadros = Quadros::Manual;
    std::atomic<bool> filaDesligada{false};
    Com<xaml::IDispatcherQueue> fila;

    std::mutex travaDasAssinaturas;
    std::vector<std::pair<INT64, Com<xaml::IRenderingHandler>>> assinaturas;

    std::atomic<long> quadrosExecutados{0};
    std::atomic<long> manipuladoresExecutados{0};

    // false when the loop has ended (the task is dropped).
    bool postar(std::function<void()> f);
    void laco();
    void executarQuadro();
    bool assinado(INT64 token);
};

// The Nucleo of the calling thread, or null on a thread of no stand-in.
Nucleo* nucleoAtual() noexcept;
void definirNucleoAtual(Nucleo* n) noexcept;
// The helper thread on which elements without a UI thread are reported.
std::shared_ptr<Nucleo> nucleoAuxiliar();
std::shared_ptr<Nucleo> nucleoDe(ThreadDeUi* t) noexcept;
Com<xaml::IDispatcherQueue> novaFila(const std::shared_ptr<Nucleo>& n);

// CompositionTarget.Rendering on the calling thread.
HRESULT assinarQuadros(xaml::IRenderingHandler* h, EventRegistrationToken* token) noexcept;
HRESULT cancelarQuadros(EventRegistrationToken token) noexcept;

// ---- elements and brushes ----
class Elem;
class Pincel;

Com<Elem> elemDe(IUnknown* objeto) noexcept;
Com<Pincel> pincelDe(IUnknown* objeto) noexcept;
Color corDe(Pincel* p) noexcept;
Com<xaml::IBrush> novoPincelSolido(Color cor, double opacidade);

HRESULT objetoDoHandle(InstanceHandle h, IInspectable** out) noexcept;
HRESULT paiDe(xaml::IDependencyObject* referencia, xaml::IDependencyObject** out) noexcept;
HRESULT aconselhar(IVisualTreeServiceCallback* cb) noexcept;

}  // namespace standin::interno
