// A pipe client in a process of its own, as the component's real clients are.
//   ulo-teste-cliente roteiro [cano]   one connection driven by stdin lines:
//       "abrir", "w <texto>" (writes the text and a line feed), "fechar", "sair";
//       answers "ok" or "erro <código>" on stdout after each.
//   ulo-teste-cliente carga <clientes> <comandos> [cano]
//       that many threads connect, wait until all are connected, each sends its
//       commands and leaves. Exit code: the number of clients that failed (at most 255).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/dll/ajuda_win.h"

namespace {

int roteiro(const std::wstring& nome) {
    HandleDeArquivo cano;
    std::string linha;
    while (std::getline(std::cin, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        DWORD erro = 0;
        if (linha == "abrir") {
            cano = ajuda::abrirCliente(nome, 20000);
            if (!cano) erro = GetLastError();
        } else if (linha.rfind("w ", 0) == 0) {
            if (!ajuda::escrever(cano.get(), linha.substr(2) + "\n")) erro = GetLastError();
        } else if (linha == "fechar") {
            cano.reset();
        } else if (linha == "sair") {
            std::printf("ok\n");
            std::fflush(stdout);
            return 0;
        } else {
            erro = ERROR_INVALID_PARAMETER;
        }
        if (erro) {
            std::printf("erro %lu\n", static_cast<unsigned long>(erro));
        } else {
            std::printf("ok\n");
        }
        std::fflush(stdout);
    }
    return 0;
}

int carga(int clientes, int comandos, const std::wstring& nome) {
    std::atomic<int> conectados{0}, falhas{0};
    std::vector<std::thread> threads;
    threads.reserve(clientes);
    for (int i = 0; i < clientes; ++i) {
        threads.emplace_back([&, i] {
            HandleDeArquivo c = ajuda::abrirCliente(nome, 60000);
            if (!c) {
                std::fprintf(stderr, "cliente %d: abrir falhou: %lu\n", i, GetLastError());
                ++falhas;
                ++conectados;
                return;
            }
            ++conectados;
            // Everybody connected at once before anybody talks.
            ajuda::esperarAte([&] { return conectados.load() >= clientes; }, std::chrono::seconds(60));
            std::mt19937 aleatorio(static_cast<unsigned>(i) * 7919u + 1u);
            std::string lote;
            for (int k = 0; k < comandos; ++k) {
                char texto[32];
                if (k % 5 == 4) {
                    std::snprintf(texto, sizeof texto, "normal\n");
                } else {
                    std::snprintf(texto, sizeof texto, "cor %06x\n", static_cast<unsigned>(aleatorio() & 0xFFFFFF));
                }
                lote += texto;
                // Some commands one per write, some several per write, some split.
                if (lote.size() > 24 || k % 3 == 0) {
                    if (!ajuda::escrever(c.get(), lote)) {
                        std::fprintf(stderr, "cliente %d: escrever falhou: %lu\n", i, GetLastError());
                        ++falhas;
                        return;
                    }
                    lote.clear();
                }
            }
            if (!lote.empty() && !ajuda::escrever(c.get(), lote)) ++falhas;
        });
    }
    for (auto& t : threads) t.join();
    std::printf("clientes %d falhas %d\n", clientes, falhas.load());
    std::fflush(stdout);
    return falhas.load() > 255 ? 255 : falhas.load();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wstring(argv[1]) == L"roteiro") {
        return roteiro(argc >= 3 ? argv[2] : ajuda::nomeDoCanoReal());
    }
    if (argc >= 4 && std::wstring(argv[1]) == L"carga") {
        return carga(_wtoi(argv[2]), _wtoi(argv[3]), argc >= 5 ? argv[4] : ajuda::nomeDoCanoReal());
    }
    std::fprintf(stderr, "uso: ulo-teste-cliente roteiro [cano] | carga <clientes> <comandos> [cano]\n");
    return 2;
}
