// A pipe server that takes one client and never reads: once the pipe's buffer is full, the
// client's next write blocks. It says "pronto" once the pipe exists and "ligado" once the
// client is in, on standard error.
//   cano_mudo <nome> <segundos>
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: cano_mudo <nome> <segundos>\n");
        return 2;
    }
    HANDLE h = CreateNamedPipeW(argv[1], PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "CreateNamedPipe: erro %lu\n", GetLastError());
        return 1;
    }
    std::fprintf(stderr, "pronto\n");
    std::fflush(stderr);
    if (ConnectNamedPipe(h, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        std::fprintf(stderr, "ligado\n");
        std::fflush(stderr);
    }
    Sleep(DWORD(std::wcstoul(argv[2], nullptr, 10) * 1000));
    return 0;
}
