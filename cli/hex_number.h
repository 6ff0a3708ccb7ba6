#pragma once

#include <optional>
#include <string_view>

namespace korvane::cli {

// The value of a hexadecimal digit in either case; nothing for any other character.
std::optional<unsigned> HexDigitValue(char digit);

// A number as a person types it: an optional "$", then one or more hexadecimal digits in either case, and
// nothing else ("$2A", "2a", "002A"). A value above kHexNumberCeiling is given as kHexNumberCeiling, which is
// above any page, address or byte, so a long run of digits is still read as "too large" and never wraps.
inline constexpr unsigned kHexNumberCeiling = 0x10000;
std::optional<unsigned> ParseHexNumber(std::string_view text);

}  // namespace korvane::cli
