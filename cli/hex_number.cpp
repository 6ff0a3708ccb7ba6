/*
 * Reads hexadecimal text digit by digit, with HexDigitValue judging each character and
 * ParseHexNumber gathering the value.
 */
#include "cli/hex_number.h"

#include <algorithm>

namespace korvane::cli {

std::optional<unsigned> HexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') {
    return static_cast<unsigned>(digit - '0');
  }
  if (digit >= 'A' && digit <= 'F') {
    return static_cast<unsigned>(digit - 'A' + 10);
  }
  if (digit >= 'a' && digit <= 'f') {
    return static_cast<unsigned>(digit - 'a' + 10);
  }
  return std::nullopt;
}

std::optional<unsigned> ParseHexNumber(std::string_view text) {
  // Only one "$" is taken: "$$2A" fails at the second, and "$" alone is refused as empty.
  if (!text.empty() && text.front() == '$') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (const char c : text) {
    const std::optional<unsigned> digit = HexDigitValue(c);
    if (!digit) {
      return std::nullopt;
    }
    // Clamping at every digit keeps the product small: "FFFFF" goes from 65535 to 1048575, cut to
    // 65536, and further digits leave it there.
    value = std::min(value * 16 + *digit, kHexNumberCeiling);
  }
  return value;
}

}  // namespace korvane::cli
