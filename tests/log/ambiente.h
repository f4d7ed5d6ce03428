// What the log tests need from the system they run on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "log/registro.h"
#include "log/relogio_do_registro.h"

namespace ambiente {

// The local application-data folder the log will use: on Windows the real known folder,
// natively a fresh temporary folder named to the log through its environment variable.
std::filesystem::path prepararPastaLocal();
// Removes what prepararPastaLocal made (nothing on Windows).
void descartarPastaLocal(const std::filesystem::path& pasta);

std::uint32_t processoAtual();

// How this process's lines start while the clock of RegistroIsolado is in force.
inline constexpr char prefixoFixo[] = "03/02 14:05:09.007 [4242] ";

// A local folder with an empty application-identifier folder, and the log's clock fixed.
struct RegistroIsolado {
    std::filesystem::path local, aplicativo;

    // Empty when ready; otherwise what failed.
    std::string preparar() {
        registro::esquecerPastaDoRegistro();
        local = prepararPastaLocal();
        if (local.empty()) return "no local folder";
        aplicativo = local / registro::identificadorDoAplicativo;
        std::error_code e;
        std::filesystem::remove_all(aplicativo, e);
        if (!std::filesystem::create_directory(aplicativo, e)) return aplicativo.string() + ": " + e.message();
        const registro::Carimbo fixo{3, 2, 14, 5, 9, 7, 4242};  // copied by the log
        registro::definirRelogioDoRegistro(&fixo);
        return {};
    }
    void descartar() {
        registro::definirRelogioDoRegistro(nullptr);
        registro::esquecerPastaDoRegistro();
        std::error_code e;
        if (!aplicativo.empty()) std::filesystem::remove_all(aplicativo, e);
        descartarPastaLocal(local);
    }
};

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
