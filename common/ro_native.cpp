// Native stand-ins of combase's HSTRING functions and of activation: the "loaded
// platform" answers through DllGetActivationFactory, as a registered DLL does on Windows.
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/com.h"

struct HSTRING__ {
    UINT32 tamanho;
    wchar_t texto[1];
};

extern "C" HRESULT WindowsCreateString(const wchar_t* fonte, UINT32 tamanho, HSTRING* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (tamanho == 0) return S_OK;  // the empty string is the null HSTRING
    if (!fonte) return E_POINTER;
    void* m = std::malloc(sizeof(HSTRING__) + sizeof(wchar_t) * tamanho);
    if (!m) return E_OUTOFMEMORY;
    auto* s = static_cast<HSTRING__*>(m);
    s->tamanho = tamanho;
    std::memcpy(s->texto, fonte, sizeof(wchar_t) * tamanho);
    s->texto[tamanho] = L'\0';
    *out = s;
    return S_OK;
}

extern "C" HRESULT WindowsDeleteString(HSTRING s) {
    std::free(s);
    return S_OK;
}

extern "C" const wchar_t* WindowsGetStringRawBuffer(HSTRING s, UINT32* tamanho) {
    if (tamanho) *tamanho = s ? s->tamanho : 0;
    return s ? s->texto : L"";
}

extern "C" HRESULT RoGetActivationFactory(HSTRING classe, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    IActivationFactory* fabrica = nullptr;
    HRESULT hr = DllGetActivationFactory(classe, &fabrica);
    if (FAILED(hr)) return hr;
    if (!fabrica) return REGDB_E_CLASSNOTREG;
    hr = fabrica->QueryInterface(iid, out);
    fabrica->Release();
    return hr;
}
