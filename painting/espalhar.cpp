#include "painting/espalhar.h"

#include <memory>
#include <vector>

#include "channel/pedidos.h"
#include "host/delegados.h"
#include "host/host.h"
#include "painting/pintura.h"
#include "tracking/registros.h"

void espalhar() {
    // The colour and its generation come from one hold of the client-table lock, so
    // a handler that arrives after a newer one can tell and stand aside.
    auto [cor, geracao] = corEfetivaComGeracao();
    std::vector<std::shared_ptr<Peca>> copia;
    {
        std::lock_guard<std::mutex> trava(travaDasListas);
        copia = pecas;
    }
    for (const auto& peca : copia) {
        if (!peca->fila) continue;
        try {
            auto manipulador = host::manipuladorDeFila([peca, cor = cor, geracao = geracao] {
                if (geracao < peca->geracaoDaCor) return;
                peca->geracaoDaCor = geracao;
                pintarPeca(peca, cor, false);
            });
            host::enfileirar(peca->fila.get(), manipulador.get());
        } catch (...) {
            // this piece misses the colour; the others still receive it
        }
    }
}
