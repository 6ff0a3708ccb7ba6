#include "platform/text/string_to_int.h"

#include <cstddef>

namespace korvane::platform {
namespace {

[[noreturn]] void Reject(const std::string& text) {
  // Built with std::string operations so that the text is quoted whole, embedded NULs included.
  throw EConvertError("'" + text + "' is not a valid integer value");
}

// The value of `c` as a digit of base 10 or 16, or -1 when it is not one. Bytes outside ASCII are never
// digits (the comparisons below hold for signed and unsigned char alike).
int DigitValue(char c, bool hexadecimal) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (hexadecimal) {
    if (c >= 'A' && c <= 'F') {
      return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
  }
  return -1;
}

}  // namespace

std::int32_t StrToInt(const std::string& text) {
  const std::size_t end = text.size();
  std::size_t pos = 0;
  while (pos < end && text[pos] == ' ') {
    ++pos;
  }

  bool negative = false;
  bool hexadecimal = false;
  if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  } else if (pos < end && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
    hexadecimal = true;
    ++pos;
  } else if (end - pos >= 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    hexadecimal = true;
    pos += 2;
  }
  if (pos == end) {
    Reject(text);  // nothing, only spaces, or a sign or prefix without digits
  }

  // The largest magnitude the text may reach. Checked after every digit, so the running value stays below
  // 16 * 2^32 and can never overflow, however many digits follow.
  const std::uint64_t limit = hexadecimal ? 0xFFFF'FFFFu : (negative ? 0x8000'0000u : 0x7FFF'FFFFu);
  const std::uint64_t base = hexadecimal ? 16u : 10u;
  std::uint64_t magnitude = 0;
  for (; pos < end; ++pos) {
    const int digit = DigitValue(text[pos], hexadecimal);
    if (digit < 0) {
      Reject(text);
    }
    magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
    if (magnitude > limit) {
      Reject(text);
    }
  }

  if (hexadecimal) {
    // Same bit pattern; the conversion of an out-of-range value to a signed type is modular in C++20.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
  }
  const std::int64_t value = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace korvane::platform
