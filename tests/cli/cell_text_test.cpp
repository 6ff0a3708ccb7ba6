/*
 * Checks the conversions between three forms of a cell: an index, a page and address pair, and
 * text such as "2:F0". Tables of examples pin down single conversions, and loops over the range of
 * indices show that the conversions agree with each other. Parsing accepts more spellings than
 * naming produces, so the round trip runs from cell to text and back, not from text to text.
 */
#include "cli/cell_text.h"

#include <gtest/gtest.h>

namespace korvane::cli {
namespace {

TEST(CellTextTest, IndexIsPageTimes256PlusAddressAndCellAtGoesBack) {
  struct Case {
    std::size_t index;
    Cell cell;
  };
  // 2:F0 gives 2 * 256 + 240 = 752, which is 0x2F0. The entries 0x0FF and 0x100 lie on either side
  // of a page boundary.
  const Case cases[] = {{0x000, {0x0, 0x00}}, {0x0FF, {0x0, 0xFF}}, {0x100, {0x1, 0x00}},
                        {0x2F0, {0x2, 0xF0}}, {0xA05, {0xA, 0x05}}, {0xFFF, {0xF, 0xFF}}};
  for (const Case& c : cases) {
    EXPECT_EQ(CellAt(c.index), c.cell) << c.index;
    EXPECT_EQ(c.cell.Index(), c.index) << c.index;
  }
}

TEST(CellTextTest, OrderOfCellsIsTheOrderOfTheirIndices) {
  // Each round also looks at the next cell, so the loop stops one short of CellCount. Comparing
  // neighbours is enough, since the order is transitive.
  for (std::size_t index = 0; index + 1 < CellCount; ++index) {
    ASSERT_EQ(CellAt(index).Index(), index);
    ASSERT_LT(CellAt(index), CellAt(index + 1)) << index;
  }
}

TEST(CellTextTest, NameIsOnePageDigitAndTwoAddressDigitsInUppercase) {
  struct Case {
    Cell cell;
    const char* name;
  };
  const Case cases[] = {{{0x0, 0x00}, "0:00"},
                        {{0x2, 0xF0}, "2:F0"},
                        {{0xA, 0x05}, "A:05"},
                        {{0xF, 0xAB}, "F:AB"},
                        {{0xF, 0xFF}, "F:FF"}};
  for (const Case& c : cases) {
    EXPECT_EQ(CellName(c.cell), c.name);
  }
}

TEST(CellTextTest, ParseCellTakesTheFormsAPersonTypes) {
  struct Case {
    const char* text;
    Cell cell;
  };
  // The value decides, not the number of digits: leading zeros are accepted, and a single address
  // digit is the low one, so "2:F" is 2:0F and not 2:F0.
  const Case cases[] = {{"2:F0", {0x2, 0xF0}},  {"2:f0", {0x2, 0xF0}},   {"$2:$F0", {0x2, 0xF0}},
                        {"$2:F0", {0x2, 0xF0}}, {"2:$f0", {0x2, 0xF0}},  {"02:0F", {0x2, 0x0F}},
                        {"2:F", {0x2, 0x0F}},   {"0:0", {0x0, 0x00}},    {"a:5", {0xA, 0x05}},
                        {"F:FF", {0xF, 0xFF}},  {"$f:$ff", {0xF, 0xFF}}, {"000F:00FF", {0xF, 0xFF}}};
  for (const Case& c : cases) {
    const std::optional<Cell> cell = ParseCell(c.text);
    ASSERT_TRUE(cell.has_value()) << c.text;
    EXPECT_EQ(*cell, c.cell) << c.text;
  }
}

TEST(CellTextTest, ParseCellRefusesWhatIsNotACellOfTheDevice) {
  struct Case {
    const char* text;
    const char* why;
  };
  // The long numbers catch a value that is cut down before its range is checked: 0x10002 cut to 16
  // bits and 0x100000002 cut to 32 bits both leave page 2, and 0x1000000F0 cut to 32 bits leaves
  // address F0. The twenty-digit page does not fit in 64 bits either.
  const Case cases[] = {
      {"", "nothing"},
      {"2F0", "no colon"},
      {"2", "no address"},
      {"2:", "no address"},
      {":F0", "no page"},
      {":", "neither"},
      {"$:F0", "a \"$\" without digits"},
      {"2:$", "a \"$\" without digits"},
      {"$$2:F0", "two \"$\""},
      {"10:00", "page above F"},
      {"1F:00", "page above F"},
      {"10002:F0", "page above F, though its last digits are small"},
      {"100000002:F0", "page above F, though its last digits are small"},
      {"99999999999999999999:00", "page far above F"},
      {"2:100", "address above FF"},
      {"2:FFFF", "address above FF"},
      {"2:100F0", "address above FF, though its last digits are small"},
      {"2:1000000F0", "address above FF, though its last digits are small"},
      {"2:F0:1", "two colons"},
      {"2::F0", "two colons"},
      {"G:00", "not hexadecimal"},
      {"2:G0", "not hexadecimal"},
      {"0x2:F0", "a C prefix"},
      {"-1:00", "a sign"},
      {"+2:F0", "a sign"},
      {"2;F0", "another separator"},
      {"2.F0", "another separator"},
      {" 2:F0", "a space"},
      {"2:F0 ", "a space"},
      {"2 :F0", "a space"},
      {"2: F0", "a space"},
      {"2:F0\n", "a newline"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseCell(c.text), std::nullopt) << '"' << c.text << "\": " << c.why;
  }
}

TEST(CellTextTest, EveryCellNameReadsBackAsThatCell) {
  for (std::size_t index = 0; index < CellCount; ++index) {
    const Cell cell = CellAt(index);
    ASSERT_EQ(ParseCell(CellName(cell)), cell) << CellName(cell);
  }
}

}  // namespace
}  // namespace korvane::cli
