// UI threads: one work loop each, serving executar(), the dispatcher queue, the
// Rendering frames and the tree-change reports, all in one order.
#include <chrono>
#include <future>
#include <map>

#include "standin/interno.h"

namespace standin {

namespace interno {

namespace {

// Null on a thread until definirNucleoAtual is called there; lancar sets it before the loop
// starts, so that tasks can tell whose thread they are on.
thread_local Nucleo* atual = nullptr;

// Token of each Rendering subscription to the thread that has it.
std::mutex travaDosTokens;
// The weak pointer does not keep a finished thread's Nucleo alive; cancelarQuadros then finds
// nothing to lock and still succeeds.
std::map<INT64, std::weak_ptr<Nucleo>> tokens;
std::atomic<INT64> proximoToken{1};

HRESULT textoHs(const wchar_t* s, HSTRING* out) noexcept {
    if (!out) return E_POINTER;
    return WindowsCreateString(s, static_cast<UINT32>(std::wcslen(s)), out);
}

}  // namespace

Nucleo* nucleoAtual() noexcept { return atual; }
Nucleo* nucleoDeUiAtual() noexcept { return atual && atual->deUi ? atual : nullptr; }
void definirNucleoAtual(Nucleo* n) noexcept { atual = n; }

// Returns false and drops f unrun once the loop was told to stop. The flags are tested and the
// task queued under the same lock laco holds for its final sweep, so no task slips in behind it.
bool Nucleo::postar(std::function<void()> f) {
    {
        std::lock_guard<std::mutex> g(trava);
        if (parar || terminou) return false;
        tarefas.push_back(std::move(f));
    }
    cv.notify_one();
    return true;
}

bool Nucleo::assinado(INT64 token) {
    std::lock_guard<std::mutex> g(travaDasAssinaturas);
    for (auto& a : assinaturas)
        if (a.first == token) return true;
    return false;
}

void Nucleo::executarQuadro() {
    std::vector<std::pair<INT64, Com<xaml::IRenderingHandler>>> copia;
    {
        std::lock_guard<std::mutex> g(travaDasAssinaturas);
        // Handlers run from a copy with the lock free, because one may add or remove
        // subscriptions, which takes this lock and changes the vector. One added during a frame is
        // first called in the next.
        copia = assinaturas;
    }
    for (auto& a : copia) {
        // a handler removed by an earlier one in this frame is not called any more
        if (assinado(a.first) && FAILED(a.second->Invoke(nullptr, nullptr))) violar("a Rendering handler failed", E_FAIL);
    }
    quadrosExecutados.fetch_add(1);
}

void Nucleo::laco() {
    using relogio = std::chrono::steady_clock;
    const auto periodo = std::chrono::nanoseconds(1'000'000'000 / 60);
    auto proximo = relogio::now() + periodo;
    std::unique_lock<std::mutex> l(trava);
    for (;;) {
        auto pronto = [this] { return parar || !tarefas.empty(); };
        if (quadros == Quadros::TempoReal) {
            cv.wait_until(l, proximo, pronto);
        } else {
            cv.wait(l, pronto);
        }
        // The stop flag comes before the queue, so tasks still waiting are discarded below instead
        // of run.
        if (parar) break;
        // Tasks go before frames: after each one the loop starts over, and a timed frame gets its
        // turn only when the queue is empty.
        if (!tarefas.empty()) {
            std::function<void()> f = std::move(tarefas.front());
            tarefas.pop_front();
            l.unlock();
            try {
                f();
            } catch (...) {
            }
            // The captures are destroyed before the lock is taken again; a destructor that calls
            // postar would otherwise block on a lock this thread holds.
            f = nullptr;
            l.lock();
            continue;
        }
        if (quadros == Quadros::TempoReal && relogio::now() >= proximo) {
            l.unlock();
            try {
                executarQuadro();
            } catch (...) {
            }
            auto agora = relogio::now();
            proximo += periodo;
            // A loop that fell behind skips frames instead of catching up in a burst. With a
            // deadline at 100 ms, a frame ending at 105 leaves the next at about 116.7; one ending
            // at 150 moves it to about 166.7.
            if (proximo < agora) proximo = agora + periodo;
            l.lock();
        }
    }
    terminou = true;
    std::deque<std::function<void()>> restantes;
    // Taken out under the lock but destroyed after it is released: captures may call postar, which
    // by now returns false.
    restantes.swap(tarefas);
    l.unlock();
    restantes.clear();
    std::vector<std::pair<INT64, Com<xaml::IRenderingHandler>>> assinadas;
    {
        std::lock_guard<std::mutex> g(travaDasAssinaturas);
        // Swapped into a local declared outside the block, so the handlers are released without
        // the lock, and still on this thread before terminarThreadDeUi.
        assinadas.swap(assinaturas);
    }
}

namespace {

// Starts a thread running n's loop and returns once it has filled in n's ids. The helper
// thread's loop never ends, so only UI threads reach the clean-up after it.
std::thread lancar(const std::shared_ptr<Nucleo>& n) {
    std::promise<void> pronto;
    auto futuro = pronto.get_future();
    std::thread t([n, &pronto] {
        definirNucleoAtual(n.get());
        iniciarThreadDeUi();
        n->idStd = std::this_thread::get_id();
        n->id = idDaThread();
        // Signalled after both ids are written, so the caller can read them as soon as lancar
        // returns.
        pronto.set_value();
        n->laco();
        definirNucleoAtual(nullptr);
        terminarThreadDeUi();
    });
    futuro.wait();
    return t;
}

// The dispatcher queue of one thread.
class FilaImpl final : public Inspectavel<FilaImpl, xaml::IDispatcherQueue, IAgileObject> {
public:
    // Weak because the Nucleo holds its queue object in fila; a shared_ptr here would make a cycle
    // and neither would be freed.
    explicit FilaImpl(std::weak_ptr<Nucleo> n) : nucleo_(std::move(n)) {}

    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* out) override {
        return textoHs(xaml::classeDispatcherQueue, out);
    }
    HRESULT STDMETHODCALLTYPE slot6() override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE TryEnqueue(xaml::IDispatcherQueueHandler* h, boolean* resultado) override {
        HRESULT hr = passar(Operacao::TryEnqueue);
        if (FAILED(hr)) return hr;
        if (!resultado) return E_POINTER;
        *resultado = 0;
        if (!h) return E_INVALIDARG;
        try {
            std::shared_ptr<Nucleo> n = nucleo_.lock();
            if (!n || n->filaDesligada.load()) return S_OK;
            Com<xaml::IDispatcherQueueHandler> manip(h);
            // The task lies in this Nucleo's own queue, so a shared_ptr in it would be a cycle;
            // the raw pointer holds because the running loop keeps the Nucleo alive.
            Nucleo* bruto = n.get();
            // Counted before posting, because the task may run and subtract itself before postar
            // returns; a refused post takes the count back.
            long agora = n->manipuladoresEsperando.fetch_add(1) + 1;
            bool aceito = n->postar([manip, bruto]() mutable {
                bruto->manipuladoresEsperando.fetch_sub(1);
                if (FAILED(manip->Invoke())) violar("a queued handler failed", E_FAIL);
                manip = nullptr;
                bruto->manipuladoresExecutados.fetch_add(1);
            });
            if (aceito) {
                long maximo = n->maximoEsperando.load();
                // A failed exchange reloads maximo. If this call counted 2 while another has
                // stored 3, the test 2 > 3 ends the loop and the peak stays 3.
                while (agora > maximo && !n->maximoEsperando.compare_exchange_weak(maximo, agora)) {
                }
            } else {
                n->manipuladoresEsperando.fetch_sub(1);
            }
            *resultado = aceito ? 1 : 0;
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

private:
    friend Objeto;
    ~FilaImpl() = default;
    std::weak_ptr<Nucleo> nucleo_;
};

class ThreadDeUiImpl final : public ThreadDeUi {
public:
    explicit ThreadDeUiImpl(std::shared_ptr<Nucleo> n) : n_(std::move(n)) {}

    void iniciar() { thread_ = lancar(n_); }

    ~ThreadDeUiImpl() override {
        {
            std::lock_guard<std::mutex> g(n_->trava);
            // Set under the lock so that the loop cannot test the flag, miss the change and then
            // sleep through the notification.
            n_->parar = true;
        }
        n_->cv.notify_all();
        if (thread_.joinable()) {
            // The object may be destroyed by a task on this very thread, which cannot join itself.
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
    }

    void executar(const std::function<void()>& f) override {
        // On its own thread f runs at once, ahead of queued tasks; posting it and waiting would
        // block the only thread that could run it.
        if (nucleoAtual() == n_.get()) {
            try {
                f();
            } catch (...) {
            }
            return;
        }
        try {
            auto feito = std::make_shared<std::promise<void>>();
            auto futuro = feito->get_future();
            const std::function<void()>* pf = &f;
            if (!n_->postar([pf, feito] {
                    try {
                        (*pf)();
                    } catch (...) {
                    }
                    // Reached also when f threw, so the caller is released either way. Sharing the
                    // promise keeps it alive until set_value has returned, even if the waiter has
                    // already left.
                    feito->set_value();
                }))
                return;
            futuro.wait();
        } catch (...) {
        }
    }

    void quadro() override {
        Nucleo* n = n_.get();
        executar([n] { n->executarQuadro(); });
    }
    void esperarFila() override {
        // Tasks run in posting order, so when this empty one is done, those queued earlier are
        // done too. On the thread itself it returns at once and waits for nothing.
        executar([] {});
    }
    void desligarFila() override { n_->filaDesligada.store(true); }
    Com<xaml::IDispatcherQueue> fila() override { return n_->fila; }
    int assinaturas() override {
        std::lock_guard<std::mutex> g(n_->travaDasAssinaturas);
        return static_cast<int>(n_->assinaturas.size());
    }
    long quadrosExecutados() override { return n_->quadrosExecutados.load(); }
    long manipuladoresExecutados() override { return n_->manipuladoresExecutados.load(); }
    long manipuladoresEsperando() override { return n_->manipuladoresEsperando.load(); }
    long maximoEsperando() override { return n_->maximoEsperando.load(); }
    std::uint32_t id() override { return n_->id; }

    const std::shared_ptr<Nucleo>& nucleo() const { return n_; }

private:
    std::shared_ptr<Nucleo> n_;
    std::thread thread_;
};

}  // namespace

Com<xaml::IDispatcherQueue> novaFila(const std::shared_ptr<Nucleo>& n) {
    return Com<xaml::IDispatcherQueue>::attach(new FilaImpl(n));
}

std::shared_ptr<Nucleo> nucleoDe(ThreadDeUi* t) noexcept {
    if (!t) return nullptr;
    // The cast is unchecked: t must be an object made by criar.
    return static_cast<ThreadDeUiImpl*>(t)->nucleo();
}

std::shared_ptr<Nucleo> nucleoAuxiliar() {
    // Lives as long as the process; its thread is never joined.
    static std::shared_ptr<Nucleo>* aux = [] {
        auto* p = new std::shared_ptr<Nucleo>(std::make_shared<Nucleo>());
        lancar(*p).detach();
        return p;
    }();
    return *aux;
}

HRESULT assinarQuadros(xaml::IRenderingHandler* h, EventRegistrationToken* token) noexcept {
    HRESULT hr = passar(Operacao::AddRendering);
    if (FAILED(hr)) return hr;
    if (!token) return E_POINTER;
    token->value = 0;
    if (!h) return E_INVALIDARG;
    Nucleo* n = nucleoDeUiAtual();
    if (!n) return violar("add_Rendering off every UI thread");
    try {
        INT64 t = proximoToken.fetch_add(1);
        {
            std::lock_guard<std::mutex> g(travaDosTokens);
            tokens[t] = n->weak_from_this();
        }
        {
            std::lock_guard<std::mutex> g(n->travaDasAssinaturas);
            n->assinaturas.emplace_back(t, Com<xaml::IRenderingHandler>(h));
        }
        token->value = t;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT cancelarQuadros(EventRegistrationToken token) noexcept {
    HRESULT hr = passar(Operacao::RemoveRendering);
    if (FAILED(hr)) return hr;
    // Declared before the locks so that it is released after both are free; the handler's last
    // release may run code that subscribes or cancels again.
    Com<xaml::IRenderingHandler> largado;
    std::shared_ptr<Nucleo> n;
    {
        std::lock_guard<std::mutex> g(travaDosTokens);
        auto it = tokens.find(token.value);
        if (it == tokens.end()) return S_OK;
        n = it->second.lock();
        // Erased under the lock, so of two calls with the same token only one goes on; the other,
        // like an unknown token, gets S_OK.
        tokens.erase(it);
    }
    if (!n) return S_OK;
    {
        std::lock_guard<std::mutex> g(n->travaDasAssinaturas);
        for (auto it = n->assinaturas.begin(); it != n->assinaturas.end(); ++it) {
            if (it->first == token.value) {
                largado = std::move(it->second);
                n->assinaturas.erase(it);
                break;
            }
        }
    }
    return S_OK;
}

}  // namespace interno

ThreadDeUi::~ThreadDeUi() = default;

std::unique_ptr<ThreadDeUi> ThreadDeUi::criar(bool comFila, Quadros quadros) {
    try {
        auto n = std::make_shared<interno::Nucleo>();
        // The fields and the queue are set before iniciar, so the new thread finds them complete
        // without a lock.
        n->deUi = true;
        n->comFila = comFila;
        n->quadros = quadros;
        if (comFila) n->fila = interno::novaFila(n);
        auto t = std::make_unique<interno::ThreadDeUiImpl>(n);
        t->iniciar();
        return t;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace standin
