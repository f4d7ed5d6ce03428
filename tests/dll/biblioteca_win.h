// The real ulo-barra.dll, loaded with LoadLibraryW from beside the test, as a host loads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <ocidl.h>

#include "attach/classe.h"
#include "common/com_ptr.h"

namespace biblioteca {

void* const dummy = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xDEADBEEF));

using ObterClasse = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using PodeDescarregar = HRESULT(STDAPICALLTYPE*)();

// A failed load leaves the pointers null rather than throwing, so the fixture can report it. The
// struct has no destructor, so going out of scope does not unload the library.
struct Dll {
    HMODULE modulo = nullptr;
    ObterClasse obter = nullptr;
    PodeDescarregar podeDescarregar = nullptr;

    Dll() {
        wchar_t exe[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring caminho(exe);
        caminho = caminho.substr(0, caminho.find_last_of(L"\\/") + 1) + L"ulo-barra.dll";
        modulo = LoadLibraryW(caminho.c_str());
        if (!modulo) return;
        obter = reinterpret_cast<ObterClasse>(reinterpret_cast<void*>(GetProcAddress(modulo, "DllGetClassObject")));
        podeDescarregar = reinterpret_cast<PodeDescarregar>(reinterpret_cast<void*>(GetProcAddress(modulo, "DllCanUnloadNow")));
    }
};

class Biblioteca : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // A fatal failure here skips the test body, so tests can call through the pointers without
        // checking them.
        ASSERT_NE(dll.modulo, nullptr) << "LoadLibraryW: " << GetLastError();
        ASSERT_NE(dll.obter, nullptr);
        ASSERT_NE(dll.podeDescarregar, nullptr);
    }

    Com<IClassFactory> fabrica() {
        Com<IClassFactory> f;
        // EXPECT, since ASSERT cannot be used in a function that returns a value; callers must
        // therefore handle an empty result.
        EXPECT_EQ(dll.obter(classeDaBarra, IID_IClassFactory, f.putVoid()), S_OK);
        return f;
    }
    Com<IObjectWithSite> ferramenta() {
        Com<IObjectWithSite> o;
        Com<IClassFactory> f = fabrica();
        if (f) {
            EXPECT_EQ(f->CreateInstance(nullptr, IID_IObjectWithSite, o.putVoid()), S_OK);
        }
        return o;
    }

    Dll dll;
};

// The same object whatever the interface it was reached through.
inline Com<IUnknown> identidade(IUnknown* p) {
    Com<IUnknown> u;
    // COM requires one object to answer IID_IUnknown with the same pointer each time, so two
    // results can be compared. p must not be null.
    p->QueryInterface(IID_IUnknown, u.putVoid());
    return u;
}

}  // namespace biblioteca
