/*
 * Builds names from a prefix, the process id and one atomic counter that both overloads share, so
 * concurrent calls get different numbers: prefix "a" in process 12 first gives "a12-1".
 */
#include "tests/apoio/apoio.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace apoio {

namespace {

std::atomic<unsigned> contador{0};

unsigned long pid() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace

std::string nomeUnico(const std::string& prefixo) {
    return prefixo + std::to_string(pid()) + "-" + std::to_string(contador.fetch_add(1) + 1);
}

std::wstring nomeUnico(const std::wstring& prefixo) {
    return prefixo + std::to_wstring(pid()) + L"-" + std::to_wstring(contador.fetch_add(1) + 1);
}

}  // namespace apoio
