/*
 * Maps the shared string and thread-id helpers straight onto Windows calls; the UI-thread start
 * and end hooks do nothing here.
 */
#include "standin/interno.h"

#include <oleauto.h>

namespace standin::interno {

BSTR novoBstr(const std::wstring& s) { return SysAllocStringLen(s.c_str(), static_cast<UINT>(s.size())); }

void liberarBstr(BSTR b) noexcept { SysFreeString(b); }

std::uint32_t idDaThread() noexcept { return GetCurrentThreadId(); }

void iniciarThreadDeUi() noexcept {}
void terminarThreadDeUi() noexcept {}

}  // namespace standin::interno
