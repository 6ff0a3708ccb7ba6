/*
 * Runs two hexadecimal text parsers over one table and the single-digit converter over each digit
 * and a set of other characters. Both parsers get the same text, so a row shows where they part:
 * at a leading "$" and at values too large to hold.
 */
#include "common/hex_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {
namespace {

struct HexCase {
  std::string text;
  // Nothing when the text is empty, has a character that is no digit, or needs more than 64 bits.
  std::optional<std::uint64_t> digits;  // ParseHexDigits
  // One leading "$" is accepted here, and a large value becomes kHexNumberCeiling instead of
  // failing.
  std::optional<unsigned> number;       // ParseHexNumber
};

class HexNumberTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexNumberTest, ReadsOnlyHexadecimalDigits) {
  EXPECT_EQ(ParseHexDigits(GetParam().text), GetParam().digits) << "'" << GetParam().text << "'";
  EXPECT_EQ(ParseHexNumber(GetParam().text), GetParam().number) << "'" << GetParam().text << "'";
}

// Seventeen digits overflow 64 bits, yet the number still comes back as the ceiling. The same
// digits with a trailing "x" give nothing, so reaching the ceiling must not end the check of the
// remaining characters.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexNumberTest,
    ::testing::Values(
        HexCase{"2A", 0x2A, 0x2A}, HexCase{"2a", 0x2A, 0x2A}, HexCase{"002A", 0x2A, 0x2A}, HexCase{"0", 0, 0},
        HexCase{"fF", 0xFF, 0xFF},
        // "$" belongs to the person's way of typing a number, not to the digits.
        HexCase{"$2A", std::nullopt, 0x2A}, HexCase{"$", std::nullopt, std::nullopt},
        HexCase{"$$2A", std::nullopt, std::nullopt}, HexCase{"", std::nullopt, std::nullopt},
        // Prefixes, signs, spaces and trailing text are typing mistakes.
        HexCase{"0x2A", std::nullopt, std::nullopt}, HexCase{"-1", std::nullopt, std::nullopt},
        HexCase{"+1", std::nullopt, std::nullopt}, HexCase{" 1", std::nullopt, std::nullopt},
        HexCase{"1 ", std::nullopt, std::nullopt}, HexCase{"2G", std::nullopt, std::nullopt},
        HexCase{"2:F0", std::nullopt, std::nullopt},
        // Large values: the digits up to 64 bits, the number held at the ceiling, never wrapped.
        HexCase{"10000", 0x10000, kHexNumberCeiling}, HexCase{"10001", 0x10001, kHexNumberCeiling},
        HexCase{"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFu, kHexNumberCeiling},
        HexCase{"10000000000000000", std::nullopt, kHexNumberCeiling},
        HexCase{"100000000000000000000000000000002A", std::nullopt, kHexNumberCeiling},
        HexCase{"10000000000000000x", std::nullopt, std::nullopt}));

TEST(HexDigitValue, EveryDigitInEitherCaseAndNothingElse) {
  const std::string digits = "0123456789abcdef";
  for (unsigned value = 0; value < 16; ++value) {
    const char lower = digits[value];
    const char upper = static_cast<char>(lower >= 'a' ? lower - 'a' + 'A' : lower);
    EXPECT_EQ(HexDigitValue(lower), value) << lower;
    EXPECT_EQ(HexDigitValue(upper), value) << upper;
  }
  // Includes the direct neighbours of the digit ranges, such as '/' and ':' around '0' to '9', to
  // catch a bound off by one.
  for (const char other : {'g', 'G', '/', ':', '@', '`', '$', ' ', 'x', '-', '\0'}) {
    EXPECT_EQ(HexDigitValue(other), std::nullopt) << static_cast<int>(other);
  }
}

}  // namespace
}  // namespace korvane
