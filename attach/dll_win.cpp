// The library's entry point and its two exports (by name, through ulo-barra.def).
#include "attach/classe.h"
#include "attach/fabrica.h"
#include "common/com_ptr.h"
#include "common/erro.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE modulo, DWORD motivo, LPVOID) {
    if (motivo == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(modulo);
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID classe, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(classe, classeDaBarra)) return CLASS_E_CLASSNOTAVAILABLE;
    return fronteira(E_FAIL, [&] {
        auto fabrica = Com<Fabrica>::attach(new Fabrica());
        return fabrica->QueryInterface(riid, ppv);
    });
}

// Never unloaded: the component's threads run until the process ends.
STDAPI DllCanUnloadNow() {
    return S_FALSE;
}
