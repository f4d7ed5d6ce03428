// The host's side of the stand-in's attach: the channel that its Windows.UI.Xaml.dll
// reaches, and the attach done as the platform does it, on a UI thread of the host.
#include <ocidl.h>

#include "common/erro.h"
#include "common/handle_win.h"
#include "standin/anexacao_win.h"
#include "standin/interno.h"

namespace standin {

namespace {

// Checked before the string is made, so a wrong count cannot ask for a huge allocation: at most
// 32768 units, 65536 bytes. A larger count ends the connection with no answer.
constexpr UINT32 maiorPedido = 32768;  // UTF-16 units

// Made once on the heap and never freed, because the serving thread uses it until the process
// ends. `primeiro` is moved out by servir when it starts.
struct Servico {
    ThreadDeUi* thread;
    std::function<void(const std::wstring&, HRESULT)> aviso;
    HandleDeArquivo primeiro;
};

// What the platform keeps of each attach: the object and its site live as long as the process.
std::mutex travaDosAnexos;
std::vector<Com<IUnknown>>& anexos() {
    static auto* v = new std::vector<Com<IUnknown>>;
    return *v;
}

// The lambda writes `hr` by reference and it is read right after, so this relies on executar
// returning only when the lambda is done. E_FAIL stays if the lambda did not run.
HRESULT anexar(ThreadDeUi* thread, const anexacao::Pedido& p) {
    HRESULT hr = E_FAIL;
    thread->executar([&] {
        HMODULE modulo = LoadLibraryW(p.dll.c_str());
        if (!modulo) {
            hr = HRESULT_FROM_WIN32(GetLastError());
            return;
        }
        using Obter = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        auto obter = reinterpret_cast<Obter>(reinterpret_cast<void*>(GetProcAddress(modulo, "DllGetClassObject")));
        if (!obter) {
            hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
            return;
        }
        Com<IClassFactory> fabrica;
        if (FAILED(hr = obter(p.classe, IID_IClassFactory, fabrica.putVoid()))) return;
        Com<IObjectWithSite> objeto;
        if (FAILED(hr = fabrica->CreateInstance(nullptr, IID_IObjectWithSite, objeto.putVoid()))) return;
        Com<IUnknown> sitio = criarSitio();
        hr = objeto->SetSite(sitio.get());
        std::lock_guard<std::mutex> g(travaDosAnexos);
        // Both references are kept whatever SetSite returned. The lock is needed because the list
        // is shared by the whole process.
        anexos().push_back(sitio);
        anexos().push_back(Com<IUnknown>(objeto.get()));
    });
    return hr;
}

// A short read or a count over the limit returns without an answer, and servir then disconnects. A
// request that arrives whole but cannot be decoded is answered with E_INVALIDARG, and `aviso` gets
// an empty DLL name.
void atender(HANDLE cano, Servico& s) {
    UINT32 unidades = 0;
    using anexacao::lerTudo;
    if (!lerTudo(cano, &unidades, sizeof unidades) || unidades > maiorPedido) return;
    std::wstring corpo(unidades, L'\0');
    if (!lerTudo(cano, corpo.data(), unidades * sizeof(wchar_t))) return;
    const auto pedido = anexacao::decodificar(corpo);
    const HRESULT hr = pedido ? anexar(s.thread, *pedido) : E_INVALIDARG;
    if (s.aviso) s.aviso(pedido ? pedido->dll : std::wstring(), hr);
    const INT32 resposta = hr;
    anexacao::escreverTudo(cano, &resposta, sizeof resposta);
    // Waits until the client has read the answer; DisconnectNamedPipe, which servir calls next,
    // throws away what is still unread.
    FlushFileBuffers(cano);
}

HANDLE novaInstancia() {
    const std::wstring nome = anexacao::nomeDoCano(GetCurrentProcessId());
    return CreateNamedPipeW(nome.c_str(), PIPE_ACCESS_DUPLEX,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
}

// One request at a time; the thread lives as long as the process.
DWORD WINAPI servir(void* p) {
    auto& s = *static_cast<Servico*>(p);
    HandleDeArquivo cano = std::move(s.primeiro);
    for (;;) {
        // The first pass uses the instance made by servirAnexacao, and after a disconnect the same
        // instance serves again. A new one is made only while there is none, with a pause of 100
        // ms after a failure.
        if (!cano) {
            cano.reset(novaInstancia());
            if (!cano) {
                Sleep(100);
                continue;
            }
        }
        // A client may connect between the making of the pipe and this call. ConnectNamedPipe then
        // returns FALSE with ERROR_PIPE_CONNECTED, which is a good connection.
        if (ConnectNamedPipe(cano.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
            fronteira([&] { atender(cano.get(), s); }, [](const ErroHost*) noexcept {});
        DisconnectNamedPipe(cano.get());
    }
}

}  // namespace

bool servirAnexacao(ThreadDeUi* thread, std::function<void(const std::wstring&, HRESULT)> aviso) {
    return fronteira(
        [&] {
            static std::once_flag umaVez;
            bool ok = false;
            std::call_once(umaVez, [&] {
                // The pipe exists before the thread starts, so a client can already connect when
                // this function returns true.
                auto* s = new Servico{thread, std::move(aviso), HandleDeArquivo(novaInstancia())};
                if (!s->primeiro) return;
                Handle t(CreateThread(nullptr, 0, servir, s, 0, nullptr));
                ok = t.valido();
            });
            return ok;
        },
        [](const ErroHost*) noexcept { return false; });
}

}  // namespace standin
