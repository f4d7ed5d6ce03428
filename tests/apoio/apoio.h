// Helpers shared by the test programs: bounded waits, unique names and printers.
#pragma once

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "platform/xaml.h"

namespace apoio {

// Polls `pronto` until it holds or `limite` has passed; true when it held.
template <class Pronto>
bool esperarAte(Pronto&& pronto, std::chrono::milliseconds limite = std::chrono::seconds(10)) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    for (;;) {
        if (pronto()) return true;
        if (std::chrono::steady_clock::now() >= fim) return pronto();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
template <class Pronto>
bool esperarAte(Pronto&& pronto, long long limiteMs) {
    return esperarAte(pronto, std::chrono::milliseconds(limiteMs));
}

// `prefixo` followed by the process id and a counter: unique within the machine for this run.
std::wstring nomeUnico(const std::wstring& prefixo);
std::string nomeUnico(const std::string& prefixo);
inline std::wstring nomeUnico(const wchar_t* prefixo) { return nomeUnico(std::wstring(prefixo)); }
inline std::string nomeUnico(const char* prefixo) { return nomeUnico(std::string(prefixo)); }

}  // namespace apoio

namespace xaml {

// AARRGGBB, so that a failed comparison shows the values.
inline std::ostream& operator<<(std::ostream& os, const Color& c) {
    char s[16];
    std::snprintf(s, sizeof s, "%02X%02X%02X%02X", c.A, c.R, c.G, c.B);
    return os << s;
}
inline void PrintTo(const Color& c, std::ostream* os) { *os << c; }

inline std::ostream& operator<<(std::ostream& os, ElementTheme t) {
    switch (t) {
        case ElementTheme::Default: return os << "Default";
        case ElementTheme::Light: return os << "Light";
        case ElementTheme::Dark: return os << "Dark";
    }
    return os << "ElementTheme(" << static_cast<int>(t) << ")";
}
inline void PrintTo(ElementTheme t, std::ostream* os) { *os << t; }

}  // namespace xaml
