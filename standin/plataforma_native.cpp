#include "host/host.h"
#include "standin/interno.h"

namespace standin::interno {

BSTR novoBstr(const std::wstring& s) {
    auto* b = new wchar_t[s.size() + 1];
    std::wmemcpy(b, s.c_str(), s.size() + 1);
    return b;
}

void liberarBstr(BSTR b) noexcept { delete[] b; }

// The same number the component sees for this thread.
std::uint32_t idDaThread() noexcept { return host::idDestaThread(); }

void iniciarThreadDeUi() noexcept {}
void terminarThreadDeUi() noexcept {}

}  // namespace standin::interno
