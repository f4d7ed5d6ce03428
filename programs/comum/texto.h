// Small text helpers shared by the programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace comum {

bool digitoHexadecimal(char c);

// Exactly `digitos` hexadecimal digits (either case), nothing else; at most 8.
std::optional<std::uint32_t> hexadecimal(std::string_view texto, std::size_t digitos);

}  // namespace comum
