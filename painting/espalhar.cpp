#include "painting/espalhar.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "channel/pedidos.h"
#include "host/delegados.h"
#include "host/host.h"
#include "painting/disputa.h"
#include "painting/pintura.h"
#include "painting/vez.h"
#include "tracking/registros.h"

// Of two readings the one with the higher generation is the newer, so a piece never goes back
// to an older colour (the catch-up of a new piece may have given it a newer one already).
void pintarComACorDeAgora(PecasDaThread& daThread) {
    auto [cor, geracao] = corEfetivaComGeracao();
    daThread.geracaoVista = geracao;
    // By index, a copy of each piece's reference: painting may register or take out a piece.
    daThread.percorrendo++;
    for (std::size_t i = 0; i < daThread.pecas.size(); ++i) {
        std::shared_ptr<Peca> peca = daThread.pecas[i];
        if (!peca || peca->saiu || geracao < peca->geracaoDaCor) continue;
        peca->geracaoDaCor = geracao;
        try {
            pintarPeca(peca, cor, false);
        } catch (...) {
            // this piece keeps what it shows; the others still receive the colour
        }
    }
    daThread.percorrendo--;
    daThread.limparSaidas();
}

void espalhar() {
    comandoAceito();
    // One handler per UI thread with pieces, and only where none is on its way: one already on
    // its way reads the table when it runs, this change included. Under a flood of commands
    // most calls post nothing and allocate nothing.
    struct Destino {
        PecasDaThread* daThread;
        Com<xaml::IDispatcherQueue> fila;
    };
    std::vector<Destino> aPostar;
    {
        std::lock_guard<Trava> trava(travaDasListas);
        // A mark seen set stays set until its handler reads the table, so a call that finds
        // every mark set has nothing to post and allocates nothing.
        // A thread whose frames are running takes the change at its next frame.
        auto livre = [](const auto& p) {
            return p->fila && p->daThread && !p->daThread->corPendente.load(std::memory_order_relaxed) &&
                   !p->daThread->quadrosCorrendo.load();
        };
        auto primeira = std::find_if(pecas.begin(), pecas.end(), livre);
        if (primeira == pecas.end()) return;
        aPostar.reserve(static_cast<std::size_t>(std::distance(primeira, pecas.end())));  // before any mark is taken: nothing below can throw
        for (auto it = primeira; it != pecas.end(); ++it) {
            const auto& p = *it;
            if (p->fila && p->daThread && !p->daThread->quadrosCorrendo.load() &&
                Vez<PecasDaThread>::reservar(*p->daThread, &PecasDaThread::corPendente))
                aPostar.push_back({p->daThread, p->fila});
        }
    }
    for (auto& destino : aPostar) {
        // The lists of pieces are never destroyed: the turn holds its own without owning it.
        std::shared_ptr<PecasDaThread> semDono(std::shared_ptr<void>(), destino.daThread);
        try {
            auto manipulador = host::manipuladorDeFila([vez = Vez<PecasDaThread>(std::move(semDono), &PecasDaThread::corPendente)]() mutable {
                if (std::shared_ptr<PecasDaThread> t = vez.tomar()) pintarComACorDeAgora(*t);
            });
            host::enfileirar(destino.fila.get(), manipulador.get());
        } catch (...) {
            // this thread misses the colour until the next change; the others still receive it
        }
    }
}
