// A host that insists on its own value: a control that enforces its look, a binding that
// re-applies, a visual state. It reacts to changes as the host's own code does, before the
// callbacks that others registered on the element.
#include <mutex>
#include <unordered_map>

#include "standin/interno.h"

namespace standin {

namespace {

struct Insistente {
    interno::Propriedade propriedade;
    Insistencia modo;
    Com<xaml::IBrush> pincel;
    ElementTheme tema;
    long maximo;
    IInspectable* elemento;  // not owned: the reaction lives in the element
    std::atomic<long> feitas{0};
};

std::mutex trava;
std::unordered_map<IInspectable*, std::vector<std::shared_ptr<Insistente>>> insistentes;

bool satisfeito(const Insistente& i) {
    if (i.propriedade == interno::Propriedade::Preenchimento) {
        if (i.modo == Insistencia::PorLimpeza) return !preenchimentoLocal(i.elemento);
        Com<xaml::IBrush> agora = preenchimentoDe(i.elemento);
        return agora.get() == i.pincel.get() || (agora && i.pincel && agora.as<IUnknown>().get() == i.pincel.as<IUnknown>().get());
    }
    if (i.modo == Insistencia::PorLimpeza) return !temaLocal(i.elemento);
    return temaDe(i.elemento) == i.tema;
}

void agir(Insistente& i) {
    if (satisfeito(i) || i.feitas.load() >= i.maximo) return;
    ++i.feitas;
    if (i.modo == Insistencia::PorLimpeza) {
        interno::limparLocal(i.elemento, i.propriedade);
    } else if (i.propriedade == interno::Propriedade::Preenchimento) {
        anfitriaoDefinePreenchimento(i.elemento, i.pincel.get());
    } else {
        anfitriaoDefineTema(i.elemento, i.tema);
    }
}

void insistir(IInspectable* elemento, interno::Propriedade p, Insistencia modo, xaml::IBrush* pincel, ElementTheme tema,
              long maximo) {
    Com<IInspectable> dono(elemento);  // the element as the stand-in hands it out: its identity
    if (!dono) return;
    auto i = std::make_shared<Insistente>();
    i->propriedade = p;
    i->modo = modo;
    i->pincel = Com<xaml::IBrush>(pincel);
    i->tema = tema;
    i->maximo = maximo;
    i->elemento = dono.get();
    {
        std::lock_guard<std::mutex> g(trava);
        insistentes[dono.get()].push_back(i);
    }
    interno::definirReacaoDoAnfitriao(dono.get(), p, [i] {
        if (i->modo != Insistencia::PelaFila) {
            agir(*i);
            return;
        }
        if (satisfeito(*i) || i->feitas.load() >= i->maximo) return;
        Com<IInspectable> e(i->elemento);  // alive until the posted set has run
        interno::postarNaDona(e.get(), [i, e] { agir(*i); });
    });
}

}  // namespace

void insistirNoPreenchimento(IInspectable* forma, Insistencia modo, xaml::IBrush* pincel, long maximo) {
    insistir(forma, interno::Propriedade::Preenchimento, modo, pincel, ElementTheme::Default, maximo);
}

void insistirNoTema(IInspectable* elemento, Insistencia modo, ElementTheme tema, long maximo) {
    insistir(elemento, interno::Propriedade::Tema, modo, nullptr, tema, maximo);
}

void deixarDeInsistir(IInspectable* elemento) {
    interno::definirReacaoDoAnfitriao(elemento, interno::Propriedade::Preenchimento, nullptr);
    interno::definirReacaoDoAnfitriao(elemento, interno::Propriedade::Tema, nullptr);
}

void anfitriaoLimpaPreenchimento(IInspectable* forma) { interno::limparLocal(forma, interno::Propriedade::Preenchimento); }
void anfitriaoLimpaTema(IInspectable* elemento) { interno::limparLocal(elemento, interno::Propriedade::Tema); }

long insistencias(IInspectable* elemento) {
    std::lock_guard<std::mutex> g(trava);
    auto it = insistentes.find(elemento);
    long n = 0;
    if (it != insistentes.end())
        for (const auto& i : it->second) n += i->feitas.load();
    return n;
}

namespace interno {

void esquecerInsistentes() noexcept {
    std::unordered_map<IInspectable*, std::vector<std::shared_ptr<Insistente>>> velhos;  // dropped after the lock
    std::lock_guard<std::mutex> g(trava);
    velhos.swap(insistentes);
}

}  // namespace interno

}  // namespace standin
