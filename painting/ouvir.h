// Hearing one property of one element for as long as a record wants it: the callback's token
// lives in the record (0: not listening). On the record's own thread only.
#pragma once

#include <memory>

#include "host/delegados.h"
#include "host/host.h"

// Registers `reagir` for the property (once: a record already listening keeps its callback).
// The callback holds the record weakly. A registration that fails is tried again next time.
template <class Registro, class Reagir>
void ouvir(const std::shared_ptr<Registro>& registro, INT64 Registro::*token, IUnknown* elemento,
           xaml::IDependencyProperty* (*propriedade)(), Reagir reagir) noexcept {
    if ((*registro).*token) return;
    try {
        std::weak_ptr<Registro> fraco = registro;
        auto ouvinte = host::ouvinteDePropriedade([fraco, reagir] {
            if (std::shared_ptr<Registro> r = fraco.lock()) reagir(r);
        });
        (*registro).*token = host::ouvirPropriedade(elemento, propriedade(), ouvinte.get());
    } catch (...) {
    }
}

// A removal that fails leaves the callback registered and known: it finds nothing to do, the
// next registration uses it and the next removal tries again.
template <class Registro>
void pararDeOuvir(Registro& registro, INT64 Registro::*token, IUnknown* elemento,
                  xaml::IDependencyProperty* (*propriedade)()) noexcept {
    if (!(registro.*token)) return;
    try {
        host::deixarDeOuvir(elemento, propriedade(), registro.*token);
        registro.*token = 0;
    } catch (...) {
    }
}
