// StrToInt against a second statement of its rules. The reference below is written from the rules as a user
// reads them (skip spaces, one optional prefix or sign, digits to the end, range), not from the converter's
// code: it strips leading zeros and compares digit counts instead of checking a running value.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/checks/checks.h"
#include "platform/text/string_to_int.h"

namespace korvane::fuzz {
namespace {

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
  return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned HexValue(char c) {
  if (IsDecimalDigit(c)) {
    return static_cast<unsigned>(c - '0');
  }
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// The integer the text stands for, or nothing when it is not a valid integer text.
std::optional<std::int32_t> Reference(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(first);
  bool negative = false;
  bool hexadecimal = false;
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  } else if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') {
    hexadecimal = true;
    rest.remove_prefix(1);
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    hexadecimal = true;
    rest.remove_prefix(2);
  }
  if (rest.empty()) {
    return std::nullopt;
  }
  for (const char c : rest) {
    if (!(hexadecimal ? IsHexDigit(c) : IsDecimalDigit(c))) {
      return std::nullopt;
    }
  }
  const std::size_t significant = rest.find_first_not_of('0');
  const std::string_view digits = significant == std::string_view::npos ? "" : rest.substr(significant);
  if (hexadecimal) {
    if (digits.size() > 8) {
      return std::nullopt;
    }
    std::uint32_t bits = 0;
    for (const char c : digits) {
      bits = bits * 16u + HexValue(c);
    }
    std::int32_t value = 0;
    std::memcpy(&value, &bits, sizeof value);  // the same bit pattern
    return value;
  }
  if (digits.size() > 10) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  for (const char c : digits) {
    magnitude = magnitude * 10u + static_cast<unsigned>(c - '0');
  }
  if (negative) {
    if (magnitude > 2147483648u) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > 2147483647u) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(magnitude);
}

std::string Printable(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string shown = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      shown += c;
    } else {
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 0xF];
    }
  }
  return shown + "\"";
}

}  // namespace

std::string CheckStringToInt(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Reference(text);
  try {
    const std::int32_t value = platform::StrToInt(text);
    if (!expected) {
      return "StrToInt(" + Printable(text) + ") gave " + std::to_string(value) + " for an invalid text";
    }
    if (value != *expected) {
      return "StrToInt(" + Printable(text) + ") gave " + std::to_string(value) + ", expected " +
             std::to_string(*expected);
    }
  } catch (const platform::EConvertError& error) {
    if (expected) {
      return "StrToInt(" + Printable(text) + ") refused a valid text (" + std::to_string(*expected) + ")";
    }
    // what() is a C string: a text with a NUL byte can only be carried up to that byte. (What the window
    // then shows is checked in tests/reliability/window_input_test.cpp.)
    const std::string message = "'" + text + "' is not a valid integer value";
    if (std::string(error.what()) != message.substr(0, message.find('\0'))) {
      return "StrToInt(" + Printable(text) + ") gave the message " + Printable(error.what()) +
             ": it must quote the whole text";
    }
  } catch (const std::exception& error) {
    return "StrToInt(" + Printable(text) + ") threw something other than EConvertError: " + error.what();
  }
  return "";
}

}  // namespace korvane::fuzz
