// What the log tests need from the system they run on.
#pragma once

#include <cstdint>
#include <filesystem>

namespace ambiente {

// The local application-data folder the log will use: on Windows the real known folder,
// natively a fresh temporary folder named to the log through its environment variable.
std::filesystem::path prepararPastaLocal();
// Removes what prepararPastaLocal made (nothing on Windows).
void descartarPastaLocal(const std::filesystem::path& pasta);

std::uint32_t processoAtual();

// Makes a file of that size (sparse where the file system allows).
void criarComTamanho(const std::filesystem::path& arquivo, std::uint64_t tamanho);

// The file held open with no sharing, as another program would.
class Preso {
public:
    explicit Preso(const std::filesystem::path& arquivo);
    ~Preso();
    Preso(const Preso&) = delete;
    Preso& operator=(const Preso&) = delete;
    bool preso() const { return preso_; }

private:
    std::intptr_t alca_ = -1;
    bool preso_ = false;
};

}  // namespace ambiente
