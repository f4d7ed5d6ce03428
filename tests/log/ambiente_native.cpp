/*
 * Gives the log tests a throwaway local folder, files of a chosen size and an exclusively locked
 * file on POSIX systems. The folder reaches the log through ULO_LOCALAPPDATA, which is set on
 * preparing and cleared on discarding.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/log/ambiente.h"

namespace ambiente {

std::filesystem::path prepararPastaLocal() {
    std::string modelo = (std::filesystem::temp_directory_path() / "ulo-registro-XXXXXX").string();
    // mkdtemp writes the real name over the X's in modelo, so the variable and the result agree.
    if (!::mkdtemp(modelo.data())) return {};
    ::setenv("ULO_LOCALAPPDATA", modelo.c_str(), 1);
    return modelo;
}

void descartarPastaLocal(const std::filesystem::path& pasta) {
    ::unsetenv("ULO_LOCALAPPDATA");
    std::error_code e;
    if (!pasta.empty()) std::filesystem::remove_all(pasta, e);
}

std::uint32_t processoAtual() { return static_cast<std::uint32_t>(::getpid()); }

void criarComTamanho(const std::filesystem::path& arquivo, std::uint64_t tamanho) {
    int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    (void)!::ftruncate(fd, static_cast<off_t>(tamanho));
    ::close(fd);
}

Preso::Preso(const std::filesystem::path& arquivo) {
    int fd = ::open(arquivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // flock binds only those who ask for it too; LOCK_NB fails at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    alca_ = fd;
    preso_ = true;
}

Preso::~Preso() {
    if (preso_) ::close(static_cast<int>(alca_));
}

}  // namespace ambiente
