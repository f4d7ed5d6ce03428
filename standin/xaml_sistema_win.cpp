// The platform's Windows.UI.Xaml.dll as the stand-in plays it: only the controller's entry
// point of the attach. It asks the target process, found by its id, to attach the named DLL;
// the host serves the request through ulo-standin.dll (servirAnexacao), on its UI thread.
// The codes of a target that does not exist or hosts no XAML are the stand-in's own choice.
//
// Failure injection: with ULO_STANDIN_FALHA_ANEXAR=<hexadecimal HRESULT> in the caller's
// environment, the call fails with that code and asks nothing of anyone.
#include <windows.h>

#include <cwchar>

#include "common/erro.h"
#include "standin/anexacao_win.h"

#ifndef ULO_XAML_PLANTADA
namespace {

using standin::anexacao::escreverTudo;
using standin::anexacao::lerTudo;
using standin::anexacao::Pedido;

HRESULT falhaInjetada() {
    wchar_t v[32] = {};
    const DWORD n = GetEnvironmentVariableW(L"ULO_STANDIN_FALHA_ANEXAR", v, 32);
    if (n == 0 || n >= 32) return S_OK;
    wchar_t* fim = nullptr;
    const unsigned long codigo = std::wcstoul(v, &fim, 16);
    return fim && *fim == L'\0' ? static_cast<HRESULT>(codigo) : S_OK;
}

HRESULT pedir(DWORD processo, const Pedido& pedido) {
    const std::wstring nome = standin::anexacao::nomeDoCano(processo);
    HANDLE h = INVALID_HANDLE_VALUE;
    const ULONGLONG limite = GetTickCount64() + 10000;
    for (;;) {
        h = CreateFileW(nome.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        const DWORD erro = GetLastError();
        if (erro != ERROR_PIPE_BUSY || GetTickCount64() >= limite) {
            if (erro != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(erro);
            // No channel: the process does not exist, or it hosts no XAML.
            HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, processo);
            if (!p) return E_INVALIDARG;
            CloseHandle(p);
            return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        }
        WaitNamedPipeW(nome.c_str(), 1000);
    }
    const std::wstring corpo = standin::anexacao::codificar(pedido);
    const UINT32 unidades = static_cast<UINT32>(corpo.size());
    INT32 resposta = E_FAIL;
    const bool ok = escreverTudo(h, &unidades, sizeof unidades) &&
                    escreverTudo(h, corpo.data(), unidades * sizeof(wchar_t)) &&
                    lerTudo(h, &resposta, sizeof resposta);
    const DWORD erro = GetLastError();
    CloseHandle(h);
    return ok ? static_cast<HRESULT>(resposta) : HRESULT_FROM_WIN32(erro ? erro : ERROR_BROKEN_PIPE);
}

}  // namespace
#endif

extern "C" HRESULT WINAPI InitializeXamlDiagnosticsEx(LPCWSTR pontoFinal, DWORD processo, LPCWSTR dllDeDiagnostico,
                                                       LPCWSTR dll, CLSID classe, LPCWSTR dadosIniciais) {
#ifdef ULO_XAML_PLANTADA
    // A copy planted beside a program: if it is ever called, the call says so.
    (void)pontoFinal, (void)processo, (void)dllDeDiagnostico, (void)dll, (void)classe, (void)dadosIniciais;
    return static_cast<HRESULT>(0x8BADF00Du);
#else
    return fronteira(E_FAIL, [&] {
        if (const HRESULT f = falhaInjetada(); FAILED(f)) return f;
        if (!pontoFinal || !dll) return E_INVALIDARG;
        return pedir(processo, Pedido{pontoFinal, dllDeDiagnostico ? dllDeDiagnostico : L"", dll, classe,
                                      dadosIniciais ? dadosIniciais : L""});
    });
#endif
}
