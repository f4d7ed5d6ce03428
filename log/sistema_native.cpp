// The native build has no known folders: the local application-data folder is named by
// the environment variable ULO_LOCALAPPDATA (absent: no folder, so no log). Exclusive
// opening is an advisory lock taken without waiting, so that a second opener fails as
// it does on Windows.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "log/sistema.h"
#include "log/utf8.h"

namespace registro::sistema {

const wchar_t separador = L'/';

namespace {

std::string nativo(const std::wstring& caminho) { return paraUtf8(caminho); }

// Decodes by hand, one code point per wchar_t, and puts U+FFFD where a sequence is malformed, so a
// bad byte in the variable never stops the conversion.
std::wstring deUtf8(const char* s) {
    std::wstring r;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        std::uint32_t c = *p;
        // The lead byte's high bits give the number of continuation bytes: 0xC3 >> 5 is 6, so one
        // follows. A stray continuation byte, or 0xF8 and above, gives -1.
        int seguem = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (seguem < 0) {
            r += static_cast<wchar_t>(0xFFFD);
            ++p;
            continue;
        }
        c &= seguem == 0 ? 0x7F : (0x3F >> seguem);
        ++p;
        bool bom = true;
        for (int k = 0; k < seguem; ++k) {
            // The terminating zero fails this test too, so a cut-off sequence cannot run past the
            // end. The failing byte is not consumed: the outer loop reads it as the next lead.
            if ((*p & 0xC0) != 0x80) {
                bom = false;
                break;
            }
            // Six bits per byte: C3 A1 starts as 3 and becomes (3 << 6) | 0x21 = 0xE1.
            c = (c << 6) | (*p++ & 0x3F);
        }
        r += static_cast<wchar_t>(bom ? c : 0xFFFD);
    }
    return r;
}

}  // namespace

bool pastaLocal(std::wstring& pasta) {
    const char* local = std::getenv("ULO_LOCALAPPDATA");
    if (!local || !*local) return false;
    pasta = deUtf8(local);
    return true;
}

bool existePasta(const std::wstring& caminho) {
    struct stat st {};
    return ::stat(nativo(caminho).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void criarPasta(const std::wstring& caminho) { ::mkdir(nativo(caminho).c_str(), 0777); }

bool tamanhoDoArquivo(const std::wstring& caminho, std::uint64_t& tamanho) {
    struct stat st {};
    if (::stat(nativo(caminho).c_str(), &st) != 0) return false;
    tamanho = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void apagarArquivo(const std::wstring& caminho) { ::unlink(nativo(caminho).c_str()); }

Carimbo agora() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    return {t.tm_mday, t.tm_mon + 1, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ts.tv_nsec / 1000000),
            static_cast<std::uint32_t>(::getpid())};
}

Arquivo::Arquivo(const std::wstring& caminho) {
    // O_APPEND puts each write at the current end of the file; O_CLOEXEC keeps an executed child
    // from inheriting the descriptor, and the lock with it.
    int fd = ::open(nativo(caminho).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    struct stat st {};
    // The size is read only once the lock is held, so another opener that takes the same lock
    // cannot add its first bytes between the check and our write.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    alca_ = fd;
    aberto_ = true;
    vazio_ = st.st_size == 0;
}

Arquivo::~Arquivo() {
    // Closing the descriptor also gives up the lock.
    if (aberto_) ::close(static_cast<int>(alca_));
}

void Arquivo::escrever(std::string_view bytes) {
    // A write may take only part of the bytes, so the rest is offered again; an error other than
    // an interruption drops what remains.
    while (!bytes.empty()) {
        ssize_t n = ::write(static_cast<int>(alca_), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace registro::sistema
