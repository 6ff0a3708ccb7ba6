/*
 * Checks the conversion of text to a signed 32-bit integer, from single spellings up to texts of
 * ten million characters. The accepted form is leading spaces, then either an optional sign with
 * decimal digits or one of the prefixes "$", "x" and "0x" with hexadecimal digits. Tables pair
 * each text with its value, or with a rejection that Rejects checks by exception type and message.
 * Shown makes unprintable bytes visible in failure output, and the round-trip test builds its
 * texts with the standard library, so its expected values do not come from a hand-written table.
 */
#include "platform/text/string_to_int.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace korvane::platform {
namespace {

using namespace std::string_literals;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
// Marks a text that must be rejected in a table of low bytes, where each of the 256 byte values is
// a possible result and none could serve as the mark.
constexpr std::optional<std::uint8_t> kFails = std::nullopt;

// `text` in quotes with unprintable bytes escaped, for failure output.
std::string Shown(const std::string& text) {
  std::string shown = "\"";
  for (const char c : text) {
    // Where char is signed, a byte such as 0xB2 is negative and would print as FFFFFFB2 instead of
    // B2.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      // An escape takes four characters and the closing NUL, as in "\x09", so eight bytes are
      // enough.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown + "\"";
}

// Passes when StrToInt rejects `text` with EConvertError and the message quoting the text. Any other
// exception escapes and fails the test. what() is a C string, so the message is compared as one.
testing::AssertionResult Rejects(const std::string& text) {
  // Only EConvertError is caught, and returning normally is a failure that reports the value, so a
  // text that is wrongly accepted shows what it was taken for.
  try {
    const std::int32_t value = StrToInt(text);
    return testing::AssertionFailure() << Shown(text) << " converted to " << value;
  } catch (const EConvertError& e) {
    const std::string expected = "'" + text + "' is not a valid integer value";
    // The comparison stops at the first NUL on both sides: for "1", NUL, "2" both texts read as
    // "'1", and what follows is not checked.
    if (std::strcmp(e.what(), expected.c_str()) != 0) {
      return testing::AssertionFailure() << Shown(text) << " gave the message " << Shown(e.what());
    }
    return testing::AssertionSuccess();
  }
}

// Keeps only the low eight bits of the value, so out-of-range numbers wrap: 271 is 0x10F and gives
// 0x0F, -1 gives 0xFF, and both 256 and -256 give 0x00. Only what does not fit in 32 bits is
// rejected, such as "$100000000".
TEST(StrToIntTest, LowByteOfEditTexts) {
  struct Case {
    std::string text;
    std::optional<std::uint8_t> low_byte;
  };
  const Case cases[] = {
      {"$0", 0x00},   {"$1A", 0x1A},          {"$1a", 0x1A},          {"x1A", 0x1A},   {"X1a", 0x1A},
      {"0x1A", 0x1A}, {"0X1a", 0x1A},         {"26", 0x1A},           {"+26", 0x1A},   {"026", 0x1A},
      {"  26", 0x1A}, {"-1", 0xFF},           {"256", 0x00},          {"$100", 0x00},  {"-256", 0x00},
      {"271", 0x0F},  {"$10F", 0x0F},         {"$FFFFFFFF", 0xFF},    {"1A", kFails},  {"-$1A", kFails},
      {"$", kFails},  {"0x", kFails},         {"+", kFails},          {"26 ", kFails}, {"   ", kFails},
      {"", kFails},   {"$100000000", kFails}, {"2147483648", kFails},
  };
  for (const Case& c : cases) {
    // This asks whether a value is expected, not whether it is nonzero; an expected 0x00 still
    // takes this branch.
    if (c.low_byte) {
      EXPECT_EQ(static_cast<std::uint8_t>(StrToInt(c.text) & 0xFF), *c.low_byte) << Shown(c.text);
    } else {
      EXPECT_TRUE(Rejects(c.text));
    }
  }
}

// The two bases have different limits. Hexadecimal covers all 32 bits, so "$80000000" is the
// smallest negative value, while decimal "2147483648" is too large and is accepted only with a
// minus sign. Leading zeros never count towards a limit, however many there are.
TEST(StrToIntTest, FullValues) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
  const Case cases[] = {
      // Decimal bounds, with signs and leading zeros.
      {"2147483647", kMax},
      {"+2147483647", kMax},
      {"-2147483647", -kMax},
      {"-2147483648", kMin},
      {"-00000000002147483648", kMin},
      {"0002147483647", kMax},
      // Zero in its spellings; leading zeros are not octal.
      {"0", 0},
      {"00", 0},
      {"-0", 0},
      {"+0", 0},
      {"0x0", 0},
      {"$0000", 0},
      {"010", 10},
      {"0777", 777},
      {"09", 9},
      // Hexadecimal: every prefix, both letter cases, the top bit giving a negative value.
      {"$7FFFFFFF", kMax},
      {"$80000000", kMin},
      {"$80000001", kMin + 1},
      {"$FFFFFFFE", -2},
      {"$000000000001", 1},
      {"$00000000FFFFFFFF", -1},
      {"0xff", 255},
      {"0XfF", 255},
      {"xabcdef", 0xABCDEF},
      {"XABCDEF", 0xABCDEF},
      {"$09", 9},
      {"0x10", 16},
      {"x0", 0},
      // Spaces before any form.
      {" -7", -7},
      {"   +7", 7},
      {"  $7f", 127},
      {" 0x7f", 127},
      {" x7f", 127},
      {"  0", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrToInt(c.text), c.value) << Shown(c.text);
  }
}

TEST(StrToIntTest, RejectsMalformedTexts) {
  struct Group {
    const char* what;
    std::vector<std::string> texts;
  };
  // Texts with a NUL need the s suffix, because a plain literal would end at it when made into a
  // string. The NUL is written with three octal digits so that a digit after it stays separate:
  // "\0001" is a NUL and "1", whereas "\01" would be the single byte 1.
  const Group groups[] = {
      {"nothing to convert", {"", " ", "   ", "\0"s}},
      {"a sign or prefix without digits, or combined",
       {"+",   "-",    "$",    "x",    "X",    "0x",    "0X",    "  0x", "+-1",
        "-+1", "--1",  "++1",  "-$1A", "+$1A", "-0x1A", "+0x1A", "-x1",  "$-1",
        "$+1", "0x-1", "0x+1", "$$1",  "0xx1", "0x0x1", "$0x1",  "x0x1", "00x1"}},
      {"blanks other than leading spaces",
       {"\t26", "\n26", "\r26", "\v26", "\f26", "26 ", "26\t", "26\n", "1 2", "- 1", "+ 1", "$ 1", "0x 1",
        "0 x1"}},
      {"characters next to the digit ranges or from the other base",
       {"1A",  "1a",    "12f",   "/",   ":",   "9:",  "$G",   "$1g", "$@",    "$`",  "0x1G", "1e3",
        "1.0", "1,000", "1_000", "0b1", "0o7", "#1A", "&H1A", "1Ah", "0x1Ah", "inf", "O1",   "l1"}},
      {"an embedded NUL (written \\000)", {"\0001"s, "1\000"s, "1\0002"s, "$1\000"s, "  \0007"s}},
      {"bytes outside ASCII, digits of other scripts included",
       {"\xB2", "2\xC2\xB2", "\xEF\xBC\x91", "\xD9\xA3", "1\xFF", "$\xC1", "\x80", "26\xA0"}}};
  for (const Group& group : groups) {
    for (const std::string& text : group.texts) {
      EXPECT_TRUE(Rejects(text)) << group.what;
    }
  }
}

// The text is quoted untrimmed, with its spaces and control characters. The "%s%n" case would come
// out changed if the message were ever used as a format string.
TEST(StrToIntTest, MessageQuotesTheTextAsGiven) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Written out in full rather than built the way the program builds it. what() can only carry a message
  // up to its first NUL, so for the last case the visible message is "'  12".
  const Case cases[] = {
      {"", "'' is not a valid integer value"},
      {"   ", "'   ' is not a valid integer value"},
      {"  26 ", "'  26 ' is not a valid integer value"},
      {"\t-1", "'\t-1' is not a valid integer value"},
      {"$1G", "'$1G' is not a valid integer value"},
      {"2147483648", "'2147483648' is not a valid integer value"},
      {"%s%n", "'%s%n' is not a valid integer value"},
      {"  12\000 34 "s, "'  12\000 34 ' is not a valid integer value"s},
  };
  for (const Case& c : cases) {
    try {
      const std::int32_t value = StrToInt(c.text);
      // Records the failure and goes on to the next case, as this is not a fatal check.
      ADD_FAILURE() << Shown(c.text) << " converted to " << value;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message.c_str()) << Shown(c.text);
    }
  }
}

// Takes the neighbours of every power of two up to 2^30, where a carry or limit mistake would
// show, and sends each value through decimal and hexadecimal spellings.
TEST(StrToIntTest, ValuesRoundTripThroughStandardFormatting) {
  std::vector<std::int32_t> values = {0,          1,           -1,   9,    10,       15,      16,
                                      99,         100,         255,  256,  65535,    65536,   999999999,
                                      1000000000, -1000000000, kMax, kMin, kMax - 1, kMin + 1};
  // Stops before bit 31, since 2^31 does not fit in a signed 32-bit integer; kMin in the list
  // above covers that value. Repeated values, such as 0 from both 1 - 1 and -1 + 1, do no harm.
  for (int bit = 0; bit < 31; ++bit) {
    const std::int32_t power = std::int32_t{1} << bit;
    values.insert(values.end(), {power, power - 1, power + 1, -power, -power + 1, -power - 1});
  }
  for (const std::int32_t value : values) {
    const std::string decimal = std::to_string(value);
    EXPECT_EQ(StrToInt(decimal), value) << decimal;
    // The zeros must go between the sign and the digits: -16 becomes "-00016", while "000-16"
    // would be malformed.
    const std::string padded = value < 0 ? "-000" + decimal.substr(std::size_t{1}) : "000" + decimal;
    EXPECT_EQ(StrToInt(padded), value) << padded;
    // A negative value already has its sign, and "+-1" is a rejected form.
    if (value >= 0) {
      EXPECT_EQ(StrToInt("+" + decimal), value) << decimal;
    }

    char buffer[16];
    // The cast to unsigned gives the bit pattern, so -1 is written as "ffffffff"; a signed
    // conversion would write "-1", and a sign cannot go with a hexadecimal prefix. At most eight
    // digits are written, without a closing NUL, which is why the string is built from two
    // pointers.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint32_t>(value), 16);
    const std::string lower(buffer, result.ptr);
    std::string upper = lower;
    for (char& c : upper) {
      if (c >= 'a' && c <= 'f') {
        c = static_cast<char>(c - 'a' + 'A');
      }
    }
    // Each prefix is tried with digits in one letter case or the other, and "$" with both. The
    // last form can have 13 digits, which shows that the count of digits alone is no reason to
    // reject.
    for (const std::string& text :
         {"$" + upper, "$" + lower, "x" + lower, "X" + upper, "0x" + upper, "0X" + lower, "$00000" + upper}) {
      EXPECT_EQ(StrToInt(text), value) << text;
    }
  }
}

// Texts far longer than any edit field: `count` copies of `fill` between `head` and `tail`. At this length a
// conversion that rescans or copies the rest of the text per character does not finish.
TEST(StrToIntTest, LongTexts) {
  constexpr std::size_t kLong = 10'000'000;
  struct Case {
    const char* head;
    std::size_t count;
    char fill;
    const char* tail;
    std::optional<std::int32_t> value;
  };
  // Overflow must be remembered, not just computed. In 32-bit arithmetic that wraps, 1 followed by
  // ten million zeros ends at 0, because 10^32 is already a multiple of 2^32, and a long run of F
  // ends at -1; both would pass for valid results. The cases with a bad last character make sure
  // that the whole text is read before it is accepted.
  const Case cases[] = {{"", 100'000, '0', "1", 1},
                        {"", kLong, '0', "2147483647", kMax},
                        {"-", kLong, '0', "2147483648", kMin},
                        {"$", kLong, '0', "FFFFFFFF", -1},
                        {"", kLong, ' ', "7", 7},
                        {"", kLong, ' ', "0x1A", 26},
                        {"", 100'000, '1', "", std::nullopt},
                        {"1", kLong, '0', "", std::nullopt},
                        {"", kLong, '9', "", std::nullopt},
                        {"$", kLong, 'F', "", std::nullopt},
                        {"", kLong, '0', " ", std::nullopt},
                        {"", kLong, '0', "A", std::nullopt},
                        {"", kLong, ' ', "", std::nullopt},
                        {"", kLong, ' ', "\t1", std::nullopt}};
  for (const Case& c : cases) {
    const std::string text = c.head + std::string(c.count, c.fill) + c.tail;
    // Names the text by its parts, so that a wrong value is reported without printing ten million
    // characters beside it.
    const std::string label =
        Shown(c.head) + " + " + std::to_string(c.count) + " x '" + c.fill + "' + " + Shown(c.tail);
    if (c.value) {
      EXPECT_EQ(StrToInt(text), *c.value) << label;
    } else {
      EXPECT_TRUE(Rejects(text)) << label;
    }
  }
}

}  // namespace
}  // namespace korvane::platform
