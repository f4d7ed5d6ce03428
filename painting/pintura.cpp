#include "painting/pintura.h"

#include <cmath>

#include "host/host.h"
#include "host/relogio.h"
#include "painting/quadros.h"
#include "painting/tema.h"

namespace {

// Into [0, 1]; NaN counts as 0 (nothing shows), so every conversion to a byte is defined.
double limitar(double v) noexcept { return v > 0 ? (v < 1 ? v : 1) : 0; }
BYTE alfa(double v) noexcept { return static_cast<BYTE>(std::round(v)); }  // halves away from zero

}  // namespace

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
                // The host replaced the fill while we painted: that brush is the one to give back.
                peca->pincelOriginal = atual;
                Com<xaml::IBrush> proprio = peca->pincelProprio.as<xaml::IBrush>();
                host::definirPreenchimento(forma.get(), proprio.get());
            }
        } else {
            peca->pincelOriginal = host::preenchimento(forma.get());
            peca->definirPincelProprio(host::novoPincel(corVisivel(peca->pincelOriginal.get(), *desejada)));
            Com<xaml::IBrush> proprio = peca->pincelProprio.as<xaml::IBrush>();
            host::definirPreenchimento(forma.get(), proprio.get());
        }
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
        peca->inicio = host::agoraNs();
        peca->animando = true;
        garantirQuadros();
        return;
    }

    if (!peca->pincelProprio) return;
    xaml::Color atual = host::corDoPincel(peca->pincelProprio.get());
    xaml::Color alvo = corVisivel(peca->pincelOriginal.get(), atual);
    if (imediato) {
        host::definirPreenchimento(forma.get(), peca->pincelOriginal.get());
        peca->definirPincelProprio(nullptr);
        peca->pincelOriginal = nullptr;
        peca->animando = false;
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
