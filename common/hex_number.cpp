/*
 * Turns hexadecimal text into numbers through one strict reader, ReadDigits, which tells text that
 * is not a number from a number too large for 64 bits. HexDigitValue and ParseHexDigits give
 * nothing in both cases, while ParseHexNumber turns the second into its ceiling.
 */
#include "common/hex_number.h"

#include <charconv>
#include <system_error>

namespace korvane {
namespace {

// The digits' value, or nothing when they are not all hexadecimal digits; `too_large` is set when they are
// but the value does not fit.
std::optional<std::uint64_t> ReadDigits(std::string_view digits, bool& too_large) {
  too_large = false;
  std::uint64_t value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
  // Tested before the overflow: from_chars runs past every digit even when the value does not fit,
  // so seventeen F's and a "g" are no number, not a large one. "0x10" fails here as well, since
  // reading stops at the "x".
  if (digits.empty() || error == std::errc::invalid_argument || stop != end) {
    return std::nullopt;
  }
  if (error == std::errc::result_out_of_range) {
    too_large = true;
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<unsigned> HexDigitValue(char digit) {
  bool too_large = false;
  const std::optional<std::uint64_t> value = ReadDigits(std::string_view(&digit, 1), too_large);
  return value ? std::optional<unsigned>(static_cast<unsigned>(*value)) : std::nullopt;
}

std::optional<std::uint64_t> ParseHexDigits(std::string_view digits) {
  bool too_large = false;
  return ReadDigits(digits, too_large);
}

std::optional<unsigned> ParseHexNumber(std::string_view text) {
  // Only one "$" is taken off, so "$" alone and "$$2A" both give nothing.
  if (!text.empty() && text.front() == '$') {
    text.remove_prefix(1);
  }
  bool too_large = false;
  const std::optional<std::uint64_t> value = ReadDigits(text, too_large);
  if (too_large || (value && *value > kHexNumberCeiling)) {
    return kHexNumberCeiling;
  }
  return value ? std::optional<unsigned>(static_cast<unsigned>(*value)) : std::nullopt;
}

}  // namespace korvane
