#include <mutex>
#include <set>

#include "standin/interno.h"

namespace standin::interno {

BSTR novoBstr(const std::wstring& s) {
    auto* b = new wchar_t[s.size() + 1];
    std::wmemcpy(b, s.c_str(), s.size() + 1);
    return b;
}

void liberarBstr(BSTR b) noexcept { delete[] b; }

std::uint32_t idDaThread() noexcept { return GetCurrentThreadId(); }

void iniciarThreadDeUi() noexcept {}
void terminarThreadDeUi() noexcept {}

namespace {

// Thread ids as the system hands them out: the lowest one free, given back when its thread ends.
struct Ids {
    std::mutex trava;
    std::set<DWORD> livres;
    std::atomic<DWORD> proximo{1};
};

Ids& ids() {
    static Ids* i = new Ids;  // never destroyed: threads end after static destruction too
    return *i;
}

struct IdDaThread {
    DWORD id = 0;
    ~IdDaThread() {
        if (!id) return;
        try {
            Ids& i = ids();
            std::lock_guard<std::mutex> g(i.trava);
            i.livres.insert(id);
        } catch (...) {
            // not given back: a later thread gets a new one
        }
    }
};

}  // namespace

}  // namespace standin::interno

extern "C" DWORD GetCurrentThreadId() {
    using namespace standin::interno;
    thread_local IdDaThread desta;
    if (desta.id) return desta.id;
    Ids& i = ids();
    try {
        std::lock_guard<std::mutex> g(i.trava);
        if (!i.livres.empty()) {
            desta.id = *i.livres.begin();
            i.livres.erase(i.livres.begin());
        }
    } catch (...) {
    }
    if (!desta.id) desta.id = i.proximo.fetch_add(1);
    return desta.id;
}
