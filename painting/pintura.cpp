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
    Com<xaml::IBrush> proprio = peca->pincelProprio.as<xaml::IBrush>();
    host::definirPreenchimento(forma.get(), proprio.get());
}

}  // namespace

void devolverPreenchimento(Peca& peca, xaml::IShape* forma) {
    Com<xaml::ISolidColorBrush> proprio = peca.pincelProprio;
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
    if (auto acrilico = host::consultar<xaml::IAcrylicBrush>(pincel)) {
        xaml::Color cor = host::corDaTinta(acrilico.get());
        cor.A = alfa(limitar(host::opacidadeDaTinta(acrilico.get())) * 255);
        return cor;
    }
    reserva.A = 0;
    return reserva;
}

void pintarPeca(const std::shared_ptr<Peca>& peca, CorOpcional desejada, bool imediato) {
    Com<xaml::IShape> forma = host::resolver<xaml::IShape>(peca->elemento.get());
    if (!forma) return;

    if (desejada) {
        if (peca->pincelProprio) {
            Com<xaml::IBrush> atual = host::preenchimento(forma.get());
            if (!mesmoObjeto(atual, peca->pincelProprio)) {
                // The host replaced the fill unheard: that brush is the one to give back.
                peca->pincelOriginal = atual;
                peca->preenchimentoLocal = host::temValorLocal(forma.get(), host::propriedadeDoPreenchimento());
                Com<xaml::IBrush> proprio = peca->pincelProprio.as<xaml::IBrush>();
                host::definirPreenchimento(forma.get(), proprio.get());
            }
        } else {
            Com<xaml::IBrush> original = host::preenchimento(forma.get());
            peca->preenchimentoLocal = host::temValorLocal(forma.get(), host::propriedadeDoPreenchimento());
            peca->pincelOriginal = std::move(original);
            peca->definirPincelProprio(host::novoPincel(corVisivel(peca->pincelOriginal.get(), *desejada)));
            Com<xaml::IBrush> proprio = peca->pincelProprio.as<xaml::IBrush>();
            host::definirPreenchimento(forma.get(), proprio.get());
        }
        // While painted the piece hears every change of its Fill.
        ouvir(peca, &Peca::ouvinteDoPreenchimento, forma.get(), host::propriedadeDoPreenchimento, preenchimentoMudou);
        xaml::Color atual = host::corDoPincel(peca->pincelProprio.get());
        peca->restaurando = false;
        if (imediato || atual == *desejada) {
            host::definirCorDoPincel(peca->pincelProprio.get(), *desejada);
            peca->animando = false;
            temaPelaCor(*desejada);
            return;
        }
        peca->corDe = atual;
        peca->corPara = *desejada;
        peca->inicio = inicioDeAnimacao();
        peca->animando = true;
        garantirQuadros();
        return;
    }

    if (!peca->pincelProprio) return;
    xaml::Color atual = host::corDoPincel(peca->pincelProprio.get());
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
    peca->inicio = inicioDeAnimacao();
    peca->animando = true;
    garantirQuadros();
}
