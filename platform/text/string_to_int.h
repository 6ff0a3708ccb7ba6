#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace korvane::platform {

// Raised when a text is not an integer. Message() is the whole message, ready to show to the user; what() is
// the same up to a NUL character, which a text may contain.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message), message_(message) {}
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// Converts the text of an edit field to a signed 32-bit integer.
//
// Leading spaces are skipped (spaces only, not tabs). After them the text is one of:
//   "+digits" or "-digits"     decimal, the sign applies; a hexadecimal prefix may not follow a sign;
//   "$hex", "xhex", "Xhex",
//   "0xhex" or "0Xhex"         hexadecimal, digits 0-9, A-F, a-f;
//   "digits"                   decimal; leading zeros are allowed and do not make it octal.
// At least one digit is required and the digits must end the text: nothing may follow them, not even
// a space. A decimal value must lie in the range of std::int32_t. A hexadecimal value must fit in 32 bits
// (leading zeros do not count); with its top bit set it is the negative integer of the same bit pattern,
// so "$FFFFFFFF" is -1.
//
// Anything else throws EConvertError with the message "'<text>' is not a valid integer value", where
// <text> is the whole text exactly as given. The result depends on the text alone; texts of any length
// are handled in linear time.
std::int32_t StrToInt(const std::string& text);

}  // namespace korvane::platform
