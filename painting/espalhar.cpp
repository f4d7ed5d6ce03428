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
        // The threads, not the records: however many records the registry holds (dead ones
        // included), a command costs one look per UI thread, and never waits for a registration.
        std::lock_guard<Trava> trava(travaDasThreads);
        // A mark seen set stays set until its handler reads the table, so a call that finds
        // every mark set has nothing to post and allocates nothing.
        // A thread whose frames are running takes the change at its next frame.
        auto livre = [](const PecasDaThread* t) {
            return t->fila && t->quantas.load(std::memory_order_relaxed) && !t->corPendente.load(std::memory_order_relaxed) &&
                   !t->quadrosCorrendo.load();
        };
        auto primeira = std::find_if(todasAsThreads.begin(), todasAsThreads.end(), livre);
        if (primeira == todasAsThreads.end()) return;
        aPostar.reserve(static_cast<std::size_t>(todasAsThreads.end() - primeira));  // before any mark is taken: nothing below can throw
        for (auto it = primeira; it != todasAsThreads.end(); ++it) {
            PecasDaThread* t = *it;
            if (livre(t) && Vez<PecasDaThread>::reservar(*t, &PecasDaThread::corPendente)) aPostar.push_back({t, t->fila});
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
