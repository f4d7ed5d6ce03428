// The main of every test program: GoogleTest plus a watchdog, so that a hung test
// ends the process with a message instead of blocking the run.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#endif

namespace {

std::mutex trava;
std::condition_variable acabou;
bool terminado = false;

long segundosDoVigia() {
    if (const char* v = std::getenv("ULO_WATCHDOG_S")) {
        char* fim = nullptr;
        long s = std::strtol(v, &fim, 10);
        if (fim != v && s > 0) return s;
    }
    return 120;
}

void vigiar(long segundos) {
    std::unique_lock<std::mutex> l(trava);
    if (acabou.wait_for(l, std::chrono::seconds(segundos), [] { return terminado; })) return;
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "\n*** watchdog: the test program ran longer than %ld s (test: %s.%s); aborting\n", segundos,
                 t ? t->test_suite_name() : "?", t ? t->name() : "?");
    std::fflush(stderr);
    std::fflush(stdout);
#ifdef _WIN32
    // abort() may open an error dialog under some runtimes; a plain exit code is enough.
    TerminateProcess(GetCurrentProcess(), 3);
#else
    std::abort();
#endif
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::thread vigia(vigiar, segundosDoVigia());
    int r = RUN_ALL_TESTS();
    {
        std::lock_guard<std::mutex> g(trava);
        terminado = true;
    }
    acabou.notify_all();
    vigia.join();
    return r;
}
