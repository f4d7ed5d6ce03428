// A pipe client in a process of its own, as the component's real clients are.
//   ulo-teste-cliente roteiro [cano]   one connection driven by stdin lines:
//       "abrir", "w <texto>" (writes the text and a line feed), "fechar", "sair";
//       answers "ok" or "erro <código>" on stdout after each.
//   ulo-teste-cliente carga <clientes> <comandos> [cano]
//       that many threads connect, wait until all are connected, each sends its
//       commands and leaves. Exit code: the number of clients that failed (at most 255).
//   ulo-teste-cliente ciclo <threads> <aberturas> [cano]
//       each thread opens, writes "normal" and closes, that many times, waiting while the
//       pipe is busy; prints the counts. Exit code: the opens that failed (at most 255).
//   ulo-teste-cliente ociosos <clientes> [cano]
//       opens that many connections and says nothing; answers "ok" on stdout to each stdin
//       line: the first once all are open, "um" after closing one, "sair" after closing all.
//   ulo-teste-cliente enxurrada <clientes> <milissegundos> [cano]
//       that many threads connect and write colour and "normal" lines as fast as they can
//       for that long, then leave. Once all are connected it waits for a line on stdin and
//       answers "ok" as the flood begins. Exit code: the clients that failed (at most 255).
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

int ciclo(int threads, int aberturas, const std::wstring& nome) {
    std::atomic<int> ausente{0}, outras{0}, ocupado{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < aberturas; ++i) {
                for (;;) {
                    HandleDeArquivo c(CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
                    if (c) {
                        ajuda::escrever(c.get(), "normal\n");
                        break;
                    }
                    DWORD e = GetLastError();
                    if (e == ERROR_PIPE_BUSY) {
                        ++ocupado;
                        WaitNamedPipeW(nome.c_str(), 1000);
                        continue;
                    }
                    ++(e == ERROR_FILE_NOT_FOUND ? ausente : outras);
                    break;
                }
            }
        });
    for (auto& t : ts) t.join();
    std::printf("aberturas %d sem-cano %d outras-falhas %d ocupado %d\n", threads * aberturas, ausente.load(),
                outras.load(), ocupado.load());
    std::fflush(stdout);
    int falhas = ausente.load() + outras.load();
    return falhas > 255 ? 255 : falhas;
}

int enxurrada(int clientes, int ms, const std::wstring& nome) {
    std::atomic<int> falhas{0}, conectados{0};
    std::atomic<long long> linhas{0};
    std::atomic<ULONGLONG> fim{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < clientes; ++i)
        ts.emplace_back([&, i] {
            HandleDeArquivo c = ajuda::abrirCliente(nome, 20000);
            ++conectados;
            if (!c) {
                ++falhas;
                return;
            }
            while (fim.load() == 0) Sleep(1);
            std::mt19937 aleatorio(static_cast<unsigned>(i) * 104729u + 3u);
            std::string lote;
            while (GetTickCount64() < fim.load()) {
                lote.clear();
                for (int k = 0; k < 24; ++k) {
                    char texto[16];
                    if (aleatorio() % 4 == 0) {
                        std::snprintf(texto, sizeof texto, "normal\n");
                    } else {
                        std::snprintf(texto, sizeof texto, "cor %06x\n", static_cast<unsigned>(aleatorio() & 0xFFFFFF));
                    }
                    lote += texto;
                }
                if (!ajuda::escrever(c.get(), lote)) {
                    ++falhas;
                    return;
                }
                linhas += 24;
            }
        });
    ajuda::esperarAte([&] { return conectados.load() == clientes; }, std::chrono::seconds(30));
    std::string linha;
    std::getline(std::cin, linha);
    fim = GetTickCount64() + static_cast<ULONGLONG>(ms);
    std::printf("ok\n");
    std::fflush(stdout);
    for (auto& t : ts) t.join();
    std::printf("clientes %d linhas %lld falhas %d\n", clientes, linhas.load(), falhas.load());
    std::fflush(stdout);
    return falhas.load() > 255 ? 255 : falhas.load();
}

int ociosos(int clientes, const std::wstring& nome) {
    std::vector<HandleDeArquivo> abertos;
    for (int i = 0; i < clientes; ++i) {
        abertos.push_back(ajuda::abrirCliente(nome, 20000));
        if (!abertos.back()) {
            std::printf("erro %lu no cliente %d\n", GetLastError(), i);
            std::fflush(stdout);
            return 1;
        }
    }
    std::string linha;
    while (std::getline(std::cin, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (linha == "um" && !abertos.empty()) abertos.pop_back();
        if (linha == "sair") abertos.clear();
        std::printf("ok\n");
        std::fflush(stdout);
        if (linha == "sair") break;
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wstring(argv[1]) == L"roteiro") {
        return roteiro(argc >= 3 ? argv[2] : ajuda::nomeDoCanoReal());
    }
    if (argc >= 4 && std::wstring(argv[1]) == L"carga") {
        return carga(_wtoi(argv[2]), _wtoi(argv[3]), argc >= 5 ? argv[4] : ajuda::nomeDoCanoReal());
    }
    if (argc >= 4 && std::wstring(argv[1]) == L"ciclo") {
        return ciclo(_wtoi(argv[2]), _wtoi(argv[3]), argc >= 5 ? argv[4] : ajuda::nomeDoCanoReal());
    }
    if (argc >= 3 && std::wstring(argv[1]) == L"ociosos") {
        return ociosos(_wtoi(argv[2]), argc >= 4 ? argv[3] : ajuda::nomeDoCanoReal());
    }
    if (argc >= 4 && std::wstring(argv[1]) == L"enxurrada") {
        return enxurrada(_wtoi(argv[2]), _wtoi(argv[3]), argc >= 5 ? argv[4] : ajuda::nomeDoCanoReal());
    }
    std::fprintf(stderr, "uso: ulo-teste-cliente roteiro [cano] | carga <clientes> <comandos> [cano] | ciclo <threads> <aberturas> [cano] | ociosos <clientes> [cano] | enxurrada <clientes> <ms> [cano]\n");
    return 2;
}
