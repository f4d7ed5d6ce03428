#include "tracking/guardar.h"

#include <algorithm>

#include "channel/pedidos.h"
#include "host/host.h"
#include "log/mensagens.h"
#include "log/registro.h"
#include "painting/pintura.h"
#include "painting/tema.h"
#include "tracking/registros.h"

namespace {

// Under travaDasListas: drops the entries whose element is gone, keeping the order.
template <class I, class Registro>
void removerMortos(std::vector<std::shared_ptr<Registro>>& lista) {
    lista.erase(std::remove_if(lista.begin(), lista.end(),
                               [](const std::shared_ptr<Registro>& r) {
                                   return !host::resolver<I>(r->elemento.get());
                               }),
                lista.end());
}

template <class I, class Registro>
bool jaRegistrado(const std::vector<std::shared_ptr<Registro>>& lista, IUnknown* elemento) {
    for (const auto& r : lista) {
        Com<I> vivo = host::resolver<I>(r->elemento.get());
        if (vivo && mesmoObjeto(vivo.get(), elemento)) return true;
    }
    return false;
}

}  // namespace

void guardarRaiz(xaml::IFrameworkElement* elemento, const wchar_t* tipo, const wchar_t* nome) {
    auto raiz = std::make_shared<Raiz>();
    raiz->elemento = host::referenciaFraca(elemento);
    raiz->fila = host::filaDestaThread();
    raiz->temaOriginal = host::temaPedido(elemento);

    InstantaneoDoTema instantaneo;
    {
        std::lock_guard<std::mutex> trava(travaDasListas);
        removerMortos<xaml::IFrameworkElement>(raizes);
        if (jaRegistrado<xaml::IFrameworkElement>(raizes, elemento)) return;
        raizes.push_back(raiz);
        registrar(mensagens::temaFixo, tipo, nome ? nome : L"", static_cast<int>(raiz->temaOriginal), raizes.size());
        instantaneo = temaAtualSobTrava();
    }
    // Catch-up: a root found while an override is in force receives it now.
    if (instantaneo.tema) temaNaRaiz(raiz, instantaneo.tema, instantaneo.geracao);
}

void guardarPeca(xaml::IShape* forma, const wchar_t* nome) {
    auto peca = std::make_shared<Peca>();
    peca->elemento = host::referenciaFraca(forma);
    peca->definirFila(host::filaDestaThread());
    if (!peca->fila) {
        registrar(mensagens::pecaSemFila, nome ? nome : L"");
        return;
    }
    {
        std::lock_guard<std::mutex> trava(travaDasListas);
        removerMortos<xaml::IShape>(pecas);
        if (jaRegistrado<xaml::IShape>(pecas, forma)) return;
        pecas.push_back(peca);
        registrar(mensagens::acheiNaBarra, nome ? nome : L"", pecas.size());
    }
    // Catch-up: a piece found while a colour is in force shows it at once.
    auto [cor, geracao] = corEfetivaComGeracao();
    peca->geracaoDaCor = geracao;
    if (cor) pintarPeca(peca, cor, true);
}
