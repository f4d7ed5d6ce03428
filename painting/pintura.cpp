#include "painting/pintura.h"

#include <cmath>
#include <utility>

#include "host/host.h"
#include "host/relogio.h"
#include "log/mensagens.h"
#include "painting/disputa.h"
#include "painting/ouvir.h"
#include "painting/quadros.h"
#include "painting/tema.h"

namespace {

// Into [0, 1]; NaN counts as 0 (nothing shows), so every conversion to a byte is defined.
double limitar(double v) noexcept { return v > 0 ? (v < 1 ? v : 1) : 0; }
BYTE alfa(double v) noexcept { return static_cast<BYTE>(std::round(v)); }  // halves away from zero

// The host has won the rectangle: its value stays there and is the rectangle's own again, the
// piece is not painted (the theme follows the others) until the next command paints it anew.
void ceder(Peca& peca, xaml::IShape* forma) {
    pararDeOuvir(peca, &Peca::ouvinteDoPreenchimento, forma, host::propriedadeDoPreenchimento);
    peca.definirPincelProprio(nullptr);
    peca.pincelOriginal = nullptr;
    peca.preenchimentoLocal = true;
    peca.animando = false;
    peca.restaurando = false;
    contarCedencia(peca.disputa, mensagens::anfitriaoInsisteNoPreenchimento, peca.nome);
    restaurarTema();
}

// What the rectangle shows now is the host's: the brush to give back (a return under way now
// ends on its colour).
void tomarDoAnfitriao(Peca& peca, xaml::IShape* forma, Com<xaml::IBrush> atual) {
    peca.preenchimentoLocal = host::temValorLocal(forma, host::propriedadeDoPreenchimento());
    peca.pincelOriginal = std::move(atual);
    if (peca.restaurando) peca.corPara = corVisivel(peca.pincelOriginal.get(), peca.corPara);
}

// Puts our brush into the rectangle. A host that puts its own back inside our set is seen in
// what the rectangle shows afterwards, and each time counts against the budget. false: the
// host won and the piece has yielded.
bool instalarProprio(Peca& peca, xaml::IShape* forma) {
    for (;;) {
        {
            NossoValor nosso(peca.disputa);
            host::definirPreenchimento(forma, peca.pincelProprio.get());
        }
        Com<xaml::IBrush> agora = host::preenchimento(forma);
        if (mesmoObjeto(agora, peca.pincelProprio)) return true;
        tomarDoAnfitriao(peca, forma, std::move(agora));
        if (!toleraMaisUma(peca.disputa)) {
            ceder(peca, forma);
            return false;
        }
    }
}

// The host set the Fill of a painted rectangle: its brush is the one to give back, and ours goes
// back at once, inside the callback, so no frame shows the host's, while the budget lasts.
void preenchimentoMudou(const std::shared_ptr<Peca>& peca) {
    if (peca->disputa.definindo || !peca->pincelProprio) return;  // ours, or not painted
    Com<xaml::IShape> forma = host::resolver<xaml::IShape>(peca->elemento.get());
    if (!forma) return;
    Com<xaml::IBrush> atual = host::preenchimento(forma.get());
    if (mesmoObjeto(atual, peca->pincelProprio)) return;  // ours is still what it shows
    tomarDoAnfitriao(*peca, forma.get(), std::move(atual));
    if (!toleraMaisUma(peca->disputa)) {
        ceder(*peca, forma.get());
        return;
    }
    instalarProprio(*peca, forma.get());
}

// An acrylic brush shows its tint at its tint opacity (the tint's own alpha is not used).
xaml::Color tintaMostrada(xaml::IAcrylicBrush* acrilico) {
    xaml::Color cor = host::corDaTinta(acrilico);
    cor.A = alfa(limitar(host::opacidadeDaTinta(acrilico)) * 255);
    return cor;
}

// Before a return: the brush it ends on is the one the host's own value shows now. A fill from
// a style or theme resource may show another brush than when it was set aside (the system
// switched themes): ours is taken away for an instant, what is in force read and ours put back,
// all in this one turn of the thread, so that no frame shows the difference. false: the host
// kept the rectangle.
bool prepararRetorno(Peca& peca, xaml::IShape* forma) {
    Com<xaml::IBrush> agora = host::preenchimento(forma);
    if (!mesmoObjeto(agora, peca.pincelProprio)) {
        tomarDoAnfitriao(peca, forma, std::move(agora));  // put there unheard: it stays
        return true;
    }
    if (peca.preenchimentoLocal) return true;
    {
        NossoValor nosso(peca.disputa);
        host::limparValor(forma, host::propriedadeDoPreenchimento());
    }
    tomarDoAnfitriao(peca, forma, host::preenchimento(forma));
    return instalarProprio(peca, forma);
}

// An own brush of another kind goes into Fill (through instalarProprio, so that a host that
// insists meets the same bounded contest). A failure on the way leaves the piece with the brush
// that Fill holds, when it is one of its two: a set that failed gives back the one it had, a read
// that failed after the set keeps the new one. false: the host won.
bool porProprio(Peca& peca, xaml::IShape* forma, PincelProprio novo) {
    PincelProprio anterior = std::move(peca.pincelProprio);
    peca.definirPincelProprio(std::move(novo));
    try {
        return instalarProprio(peca, forma);
    } catch (...) {
        Com<xaml::IBrush> agora;
        try {
            agora = host::preenchimento(forma);
        } catch (...) {
            agora = anterior;  // unknown: the set is the likelier to have failed
        }
        if (mesmoObjeto(agora, anterior)) peca.definirPincelProprio(std::move(anterior));
        throw;
    }
}

}  // namespace

PincelProprio novoPincelProprio(Aparencia::Tipo tipo, xaml::Color cor) {
    PincelProprio p;
    if (tipo == Aparencia::solida) {
        p.solido = host::novoPincel(cor);
        static_cast<Com<xaml::IBrush>&>(p) = p.solido.as<xaml::IBrush>();
    } else {
        p.acrilico = host::novoAcrilico();
        static_cast<Com<xaml::IBrush>&>(p) = p.acrilico.as<xaml::IBrush>();
        p.reserva = host::baseDeComposicao(p.acrilico.get());
        host::definirFonteDoFundo(p.acrilico.get(), xaml::AcrylicBackgroundSource::HostBackdrop);
        definirCorDoProprio(p, cor);
    }
    if (!p) throw ErroHost(E_NOINTERFACE);
    return p;
}

Aparencia::Tipo tipoDoProprio(const PincelProprio& pincel) noexcept {
    return pincel.acrilico ? Aparencia::acrilica : Aparencia::solida;
}

xaml::Color corDoProprio(const PincelProprio& pincel) {
    return pincel.acrilico ? tintaMostrada(pincel.acrilico.get()) : host::corDoPincel(pincel.solido.get());
}

void definirCorDoProprio(const PincelProprio& pincel, xaml::Color cor) {
    if (!pincel.acrilico) {
        host::definirCorDoPincel(pincel.solido.get(), cor);
        return;
    }
    host::definirCorDaTinta(pincel.acrilico.get(), xaml::Color{255, cor.R, cor.G, cor.B});
    host::definirOpacidadeDaTinta(pincel.acrilico.get(), cor.A / 255.0);
    host::definirCorDeReserva(pincel.reserva.get(), cor);
}

void devolverPreenchimento(Peca& peca, xaml::IShape* forma) {
    PincelProprio proprio = peca.pincelProprio;
    // Not painted before the give-back: a callback that could not be removed stands aside.
    peca.definirPincelProprio(nullptr);
    if (forma) {
        pararDeOuvir(peca, &Peca::ouvinteDoPreenchimento, forma, host::propriedadeDoPreenchimento);
        try {
            if (!mesmoObjeto(host::preenchimento(forma), proprio)) {
                // The host put its own brush there unheard (the callback could not be
                // registered): the brush it set last stays.
            } else if (peca.preenchimentoLocal) {
                host::definirPreenchimento(forma, peca.pincelOriginal.get());
            } else {
                host::limparValor(forma, host::propriedadeDoPreenchimento());
            }
        } catch (...) {
            peca.definirPincelProprio(std::move(proprio));  // still painted: the next command tries again
            throw;
        }
    }
    peca.pincelOriginal = nullptr;
    peca.preenchimentoLocal = true;
}

xaml::Color corVisivel(xaml::IBrush* pincel, xaml::Color reserva) {
    if (auto solido = host::consultar<xaml::ISolidColorBrush>(pincel)) {
        xaml::Color cor = host::corDoPincel(solido.get());
        double opacidade = limitar(host::opacidade(pincel));
        cor.A = alfa(cor.A * opacidade);
        return cor;
    }
    if (auto acrilico = host::consultar<xaml::IAcrylicBrush>(pincel)) return tintaMostrada(acrilico.get());
    reserva.A = 0;
    return reserva;
}

void pintarPeca(const std::shared_ptr<Peca>& peca, AparenciaOpcional desejada, bool imediato) {
    Com<xaml::IShape> forma = host::resolver<xaml::IShape>(peca->elemento.get());
    if (!forma) return;
    novaDisputa(peca->disputa);  // each command meets the host with a fresh budget

    if (desejada) {
        const xaml::Color cor = desejada->cor;
        if (peca->pincelProprio) {
            Com<xaml::IBrush> atual = host::preenchimento(forma.get());
            if (!mesmoObjeto(atual, peca->pincelProprio)) {
                // The host replaced the fill unheard: that brush is the one to give back.
                tomarDoAnfitriao(*peca, forma.get(), std::move(atual));
                if (!instalarProprio(*peca, forma.get())) return;
            }
            if (tipoDoProprio(peca->pincelProprio) != desejada->tipo) {
                // Another kind: its own brush takes over at the colour shown now, so no frame jumps.
                if (!porProprio(*peca, forma.get(), novoPincelProprio(desejada->tipo, corDoProprio(peca->pincelProprio)))) return;
            }
        } else {
            Com<xaml::IBrush> original = host::preenchimento(forma.get());
            peca->preenchimentoLocal = host::temValorLocal(forma.get(), host::propriedadeDoPreenchimento());
            peca->pincelOriginal = std::move(original);
            peca->definirPincelProprio(novoPincelProprio(desejada->tipo, corVisivel(peca->pincelOriginal.get(), cor)));
            peca->restaurando = false;
            // What is shown decides: a host that kept its brush leaves the piece unpainted.
            if (!instalarProprio(*peca, forma.get())) return;
        }
        // While painted the piece hears every change of its Fill.
        ouvir(peca, &Peca::ouvinteDoPreenchimento, forma.get(), host::propriedadeDoPreenchimento, preenchimentoMudou);
        // Already on its way there: the ease goes on. Started again from the colour shown it
        // would slow down, and a client repeating its colour faster than the ease would keep
        // it, and the frames, from ever ending.
        // (A frame that failed may have left it standing still: the frames start again.)
        if (!imediato && peca->animando && !peca->restaurando && peca->corPara == cor) {
            garantirQuadros();
            return;
        }
        xaml::Color atual = corDoProprio(peca->pincelProprio);
        peca->restaurando = false;
        if (imediato || atual == cor) {
            definirCorDoProprio(peca->pincelProprio, cor);
            peca->animando = false;
            temaPelaCor(cor);
            return;
        }
        peca->corDe = atual;
        peca->corPara = cor;
        peca->inicio = inicioDeAnimacao();
        peca->animando = true;
        garantirQuadros();
        return;
    }

    if (!peca->pincelProprio) return;
    xaml::Color atual = corDoProprio(peca->pincelProprio);
    if (imediato) {
        devolverPreenchimento(*peca, forma.get());
        peca->animando = false;
        peca->restaurando = false;
        restaurarTema();
        return;
    }
    if (peca->animando && peca->restaurando) {  // already on its way back
        garantirQuadros();
        return;
    }
    if (!prepararRetorno(*peca, forma.get())) return;
    peca->corDe = atual;
    peca->corPara = corVisivel(peca->pincelOriginal.get(), atual);
    peca->restaurando = true;
    peca->inicio = inicioDeAnimacao();
    peca->animando = true;
    garantirQuadros();
}
