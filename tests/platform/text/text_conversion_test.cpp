/*
 * Checks how numbers are turned into uppercase hexadecimal text, first with a chosen minimum width
 * and then in the "$" form of the read-back values.
 */
#include "platform/text/text_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::platform {
namespace {

// The width only pads and never cuts: 0xFFFFFFFF with 2 digits keeps all eight, and 0xBEEF with 6
// becomes "00BEEF".
TEST(IntToHexTest, UppercaseDigitsPaddedToTheMinimumWidth) {
  struct Case {
    std::uint32_t value;
    // A width of 0 still shows the digits the value needs.
    int digits;
    const char* text;
  };
  const Case cases[] = {{0x0, 1, "0"},
                        {0x3, 1, "3"},
                        {0x10, 1, "10"},
                        {0x0, 2, "00"},
                        {0xAB, 2, "AB"},
                        {0x1a, 2, "1A"},
                        {0xFFFFFFFF, 2, "FFFFFFFF"},
                        {0x5, 0, "5"},
                        {0xBEEF, 6, "00BEEF"}};
  for (const Case& c : cases) {
    EXPECT_EQ(IntToHex(c.value, c.digits), c.text) << c.value << " with " << c.digits << " digits";
  }
}

// A page takes at least one digit and a byte at least two, so zero reads "$0" for a page and "$00"
// for a byte.
TEST(ReadbackTextTest, DollarAndUppercaseHexWithMinimumDigits) {
  struct Case {
    std::string text;
    const char* expected;
  };
  const Case cases[] = {{PageToText(0x0), "$0"},   {PageToText(0x3), "$3"},   {PageToText(0xF), "$F"},
                        {PageToText(0x10), "$10"}, {ByteToText(0x00), "$00"}, {ByteToText(0x1A), "$1A"},
                        {ByteToText(0xAB), "$AB"}, {ByteToText(0xFF), "$FF"}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, c.expected);
  }
}

}  // namespace
}  // namespace korvane::platform
