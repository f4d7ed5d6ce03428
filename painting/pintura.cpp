#include "painting/pintura.h"

#include <cmath>
#include <utility>

#include "host/host.h"
#include "host/relogio.h"
#include "painting/ouvir.h"
#include "painting/quadros.h"
#include "painting/tema.h"

namespace {

// Into [0, 1]; NaN counts as 0 (nothing shows), so every conversion to a byte is defined.
double limitar(double v) noexcept { return v > 0 ? (v < 1 ? v : 1) : 0; }
BYTE alfa(double v) noexcept { return static_cast<BYTE>(std::round(v)); }  // halves away from zero

// The host put a brush of its own into a painted rectangle: it is the one to give back, and
// ours goes back in at once, inside the callback, so no frame shows the host's. Our own sets
// come here too and are known by the brush's identity.
void preenchimentoMudou(const std::shared_ptr<Peca>& peca) {
    if (!peca->pincelProprio) return;
    Com<xaml::IShape> forma = host::resolver<xaml::IShape>(peca->elemento.get());
    if (!forma) return;
    Com<xaml::IBrush> atual = host::preenchimento(forma.get());
    if (mesmoObjeto(atual, peca->pincelProprio)) return;
    peca->pincelOriginal = atual;
    peca->preenchimentoLocal = host::temValorLocal(forma.get(), host::propriedadeDoPreenchimento());
    if (peca->restaurando) peca->corPara = corVisivel(atual.get(), peca->corPara);
    host::definirPreenchimento(forma.get(), peca->pincelProprio.get());
}

// An acrylic brush shows its tint at its tint opacity (the tint's own alpha is not used).
xaml::Color tintaMostrada(xaml::IAcrylicBrush* acrilico) {
    xaml::Color cor = host::corDaTinta(acrilico);
    cor.A = alfa(limitar(host::opacidadeDaTinta(acrilico)) * 255);
    return cor;
}

// The own brush goes into Fill. It is the piece's before the set, since the Fill callback
// that the set raises tells ours from the host's by identity; a set that fails gives the
// piece back the brush it had.
void porProprio(Peca& peca, xaml::IShape* forma, PincelProprio novo) {
    PincelProprio anterior = std::move(peca.pincelProprio);
    peca.definirPincelProprio(std::move(novo));
    try {
        host::definirPreenchimento(forma, peca.pincelProprio.get());
    } catch (...) {
        peca.definirPincelProprio(std::move(anterior));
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

    if (desejada) {
        const xaml::Color cor = desejada->cor;
        if (peca->pincelProprio) {
            Com<xaml::IBrush> atual = host::preenchimento(forma.get());
            if (!mesmoObjeto(atual, peca->pincelProprio)) {
                // The host replaced the fill unheard: that brush is the one to give back.
                peca->pincelOriginal = atual;
                peca->preenchimentoLocal = host::temValorLocal(forma.get(), host::propriedadeDoPreenchimento());
                host::definirPreenchimento(forma.get(), peca->pincelProprio.get());
            }
            if (tipoDoProprio(peca->pincelProprio) != desejada->tipo) {
                // Another kind: its own brush takes over at the colour shown now, so no frame jumps.
                porProprio(*peca, forma.get(), novoPincelProprio(desejada->tipo, corDoProprio(peca->pincelProprio)));
            }
        } else {
            Com<xaml::IBrush> original = host::preenchimento(forma.get());
            peca->preenchimentoLocal = host::temValorLocal(forma.get(), host::propriedadeDoPreenchimento());
            peca->pincelOriginal = std::move(original);
            peca->definirPincelProprio(novoPincelProprio(desejada->tipo, corVisivel(peca->pincelOriginal.get(), cor)));
            host::definirPreenchimento(forma.get(), peca->pincelProprio.get());
        }
        // While painted the piece hears every change of its Fill.
        ouvir(peca, &Peca::ouvinteDoPreenchimento, forma.get(), host::propriedadeDoPreenchimento, preenchimentoMudou);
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
        peca->inicio = host::agoraNs();
        peca->animando = true;
        garantirQuadros();
        return;
    }

    if (!peca->pincelProprio) return;
    xaml::Color atual = corDoProprio(peca->pincelProprio);
    xaml::Color alvo = corVisivel(peca->pincelOriginal.get(), atual);
    if (imediato) {
        devolverPreenchimento(*peca, forma.get());
        peca->animando = false;
        peca->restaurando = false;
        restaurarTema();
        return;
    }
    peca->corDe = atual;
    peca->corPara = alvo;
    peca->restaurando = true;
    peca->inicio = host::agoraNs();
    peca->animando = true;
    garantirQuadros();
}
