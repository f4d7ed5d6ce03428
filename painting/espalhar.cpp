#include "painting/espalhar.h"

#include <memory>
#include <vector>

#include "channel/pedidos.h"
#include "host/delegados.h"
#include "host/host.h"
#include "painting/disputa.h"
#include "painting/pintura.h"
#include "painting/vez.h"
#include "tracking/registros.h"

namespace {

// On the piece's thread: the colour in force now. Of two readings the one with the higher
// generation is the newer, so a piece never goes back to an older colour (the catch-up of a
// new piece may have given it a newer one already).
void pintarComACorDeAgora(const std::shared_ptr<Peca>& peca) {
    auto [cor, geracao] = corEfetivaComGeracao();
    if (geracao < peca->geracaoDaCor) return;
    peca->geracaoDaCor = geracao;
    pintarPeca(peca, cor, false);
}

}  // namespace

void espalhar() {
    comandoAceito();
    // Only the pieces with no handler on its way are copied: one already on its way reads the
    // table when it runs, this change included. Under a flood of commands most calls copy
    // nothing, allocate nothing and touch no piece's count.
    std::vector<std::shared_ptr<Peca>> aPostar;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        aPostar.reserve(pecas.size());  // before any mark is taken: nothing below can throw
        for (const auto& peca : pecas)
            if (peca->fila && Vez<Peca>::reservar(*peca, &Peca::corPendente)) aPostar.push_back(peca);
    }
    for (const auto& peca : aPostar) {
        try {
            auto manipulador = host::manipuladorDeFila([vez = Vez<Peca>(peca, &Peca::corPendente)]() mutable {
                if (std::shared_ptr<Peca> p = vez.tomar()) pintarComACorDeAgora(p);
            });
            host::enfileirar(peca->fila.get(), manipulador.get());
        } catch (...) {
            // this piece misses the colour until the next change; the others still receive it
        }
    }
}
