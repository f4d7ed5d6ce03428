// The few system calls behind the log, one file per platform. Paths are wide; the
// separator is the platform's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "log/relogio_do_registro.h"

namespace registro::sistema {

extern const wchar_t separador;

// The user's local application-data folder, looked up afresh; false when there is none.
bool pastaLocal(std::wstring& pasta);

// Whether the path names an existing folder.
bool existePasta(const std::wstring& caminho);

// Creates the last folder of the path only; failure is not reported.
void criarPasta(const std::wstring& caminho);

// The file's full size; false when the file cannot be queried (for instance missing).
bool tamanhoDoArquivo(const std::wstring& caminho, std::uint64_t& tamanho);

// Failure is not reported.
void apagarArquivo(const std::wstring& caminho);

// Local time and process id.
Carimbo agora();

// The file opened for appending, created when missing, shared with no other opener,
// for as long as the object lives.
class Arquivo {
public:
    explicit Arquivo(const std::wstring& caminho);
    ~Arquivo();
    Arquivo(const Arquivo&) = delete;
    Arquivo& operator=(const Arquivo&) = delete;

    bool aberto() const { return aberto_; }
    // Empty at the moment it was opened.
    bool vazio() const { return vazio_; }
    // Write errors are not reported.
    void escrever(std::string_view bytes);

private:
    std::intptr_t alca_ = -1;
    bool aberto_ = false;
    bool vazio_ = false;
};

}  // namespace registro::sistema
