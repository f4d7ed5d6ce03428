// Failures of host calls arrive as result codes; inside the component they are
// exceptions, and every entry point turns them back into its own answer.
#pragma once

#include <exception>
#include <utility>

#include "common/com.h"

class ErroHost : public std::exception {
public:
    explicit ErroHost(HRESULT codigo) noexcept : codigo_(codigo) {}
    HRESULT codigo() const noexcept { return codigo_; }
    const char* what() const noexcept override { return "falha numa chamada ao anfitrião"; }

private:
    HRESULT codigo_;
};

inline void verificar(HRESULT hr) {
    if (FAILED(hr)) throw ErroHost(hr);
}

// The one catch-all of an entry point. `traduzir` receives the failed host call
// (or nullptr for any other error) and gives the entry point's answer; it must not throw.
template <class Corpo, class Traduzir>
auto fronteira(Corpo&& corpo, Traduzir&& traduzir) noexcept -> decltype(corpo()) {
    try {
        return std::forward<Corpo>(corpo)();
    } catch (const ErroHost& e) {
        return traduzir(&e);
    } catch (...) {
        return traduzir(static_cast<const ErroHost*>(nullptr));
    }
}

// The common case: every error becomes one fixed result.
template <class Corpo>
HRESULT fronteira(HRESULT emErro, Corpo&& corpo) noexcept {
    return fronteira(std::forward<Corpo>(corpo), [emErro](const ErroHost*) noexcept { return emErro; });
}
