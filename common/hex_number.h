// Hexadecimal numbers as people type them, for the command line and the simulator alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane {

// The value of a hexadecimal digit in either case; nothing for any other character.
std::optional<unsigned> HexDigitValue(char digit);

// One or more hexadecimal digits in either case and nothing else: no prefix, sign or space ("2a", "00FF").
// Nothing when the text is anything else or the value does not fit in 64 bits.
std::optional<std::uint64_t> ParseHexDigits(std::string_view digits);

// A number as a person types it: an optional "$", then one or more hexadecimal digits in either case, and
// nothing else ("$2A", "2a", "002A"). A value above kHexNumberCeiling is given as kHexNumberCeiling, which is
// above any page, address or byte, so a long run of digits is still read as "too large" and never wraps.
inline constexpr unsigned kHexNumberCeiling = 0x10000;
std::optional<unsigned> ParseHexNumber(std::string_view text);

}  // namespace korvane
