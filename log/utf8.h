#pragma once

#include <string>
#include <string_view>

namespace registro {

// UTF-8 of a wide string, whether wchar_t holds UTF-16 units or whole code points.
// Surrogate pairs are joined; a lone surrogate or an invalid value becomes U+FFFD.
std::string paraUtf8(std::wstring_view texto);

}  // namespace registro
