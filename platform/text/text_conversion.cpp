/*
 * Turns numbers into uppercase hexadecimal text, with IntToHex doing the work for both "$" forms.
 */
#include "platform/text/text_conversion.h"

namespace korvane::platform {

std::string IntToHex(std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Runs at least once, so zero gives "0"; 0x1A gives "A", then "1A".
  do {
    text.insert(text.begin(), kDigits[value & 0xFu]);
    value >>= 4;
  } while (value != 0);
  while (static_cast<int>(text.size()) < digits) {
    text.insert(text.begin(), '0');
  }
  return text;
}

std::string PageToText(std::uint8_t page) {
  return "$" + IntToHex(page, 1);
}

std::string ByteToText(std::uint8_t value) {
  return "$" + IntToHex(value, 2);
}

}  // namespace korvane::platform
