// The stand-in's own road of an attach request, between its Windows.UI.Xaml.dll (in the
// controller's process) and the host that serves it (through ulo-standin.dll): a pipe per
// host process, one request and one answer per connection.
//   request: a 32-bit count of UTF-16 units, then the fields, each ended by a zero unit:
//            end point, diagnostics DLL, DLL to load, class id ({...}), initialization data;
//   answer:  the attach's HRESULT, 32 bits.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace standin::anexacao {

inline std::wstring nomeDoCano(DWORD processo) {
    return L"\\\\.\\pipe\\ulo-standin-anexar-" + std::to_wstring(processo);
}

struct Pedido {
    std::wstring pontoFinal, dllDeDiagnostico, dll;
    CLSID classe{};
    std::wstring dadosIniciais;
};

inline bool lerTudo(HANDLE h, void* dados, DWORD n) {
    auto* p = static_cast<char*>(dados);
    while (n > 0) {
        DWORD lidos = 0;
        if (!ReadFile(h, p, n, &lidos, nullptr) || lidos == 0) return false;
        p += lidos;
        n -= lidos;
    }
    return true;
}

inline bool escreverTudo(HANDLE h, const void* dados, DWORD n) {
    DWORD escritos = 0;
    return WriteFile(h, dados, n, &escritos, nullptr) && escritos == n;
}

inline std::wstring textoDaClasse(const CLSID& c) {
    wchar_t s[40] = {};
    StringFromGUID2(c, s, 40);
    return s;
}

inline std::wstring codificar(const Pedido& p) {
    std::wstring r;
    for (const std::wstring* campo : {&p.pontoFinal, &p.dllDeDiagnostico, &p.dll})
        r += *campo + L'\0';
    r += textoDaClasse(p.classe) + L'\0';
    r += p.dadosIniciais + L'\0';
    return r;
}

inline std::optional<Pedido> decodificar(const std::wstring& s) {
    std::vector<std::wstring> campos(1);
    for (wchar_t c : s) {
        if (c == L'\0') campos.emplace_back();
        else campos.back() += c;
    }
    if (campos.size() != 6 || !campos.back().empty()) return std::nullopt;
    Pedido p{campos[0], campos[1], campos[2], {}, campos[4]};
    if (FAILED(CLSIDFromString(campos[3].c_str(), &p.classe))) return std::nullopt;
    return p;
}

}  // namespace standin::anexacao
