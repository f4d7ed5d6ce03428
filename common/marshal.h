// The free-threaded marshaler for an object's IMarshal. Windows: the system's
// own (CoCreateFreeThreadedMarshaler); the native build has none and answers E_NOINTERFACE.
#pragma once

#include <atomic>

#include "common/com.h"

// Answers a QueryInterface for `riid` (IMarshal) through the marshaler aggregated by
// `exterior`, creating it on first use and keeping it in `interno`.
HRESULT consultarMarshal(IUnknown* exterior, std::atomic<IUnknown*>& interno, REFIID riid, void** ppv) noexcept;
