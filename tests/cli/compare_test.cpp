/*
 * Checks how two cell maps are turned into a list of differences, and how one difference becomes a
 * line of text. Small maps pin exact lists, and a full map against an empty one covers each cell.
 * Throughout, a side that lacks the cell is std::nullopt, which is kept apart from a byte of zero
 * both in the list and in the text.
 */
#include "cli/compare.h"

#include <gtest/gtest.h>

#include "tests/cli/test_files.h"

namespace korvane::cli {
namespace {

using testing::FullMap;
using testing::MapOf;

TEST(CompareTest, EqualMapsHaveNoDifference) {
  EXPECT_TRUE(CompareCells(CellMap(), CellMap()).empty());
  EXPECT_TRUE(CompareCells(FullMap(), FullMap()).empty());
  const CellMap partial = MapOf({{{0x2, 0xF0}, 0x5A}});
  EXPECT_TRUE(CompareCells(partial, partial).empty());
}

TEST(CompareTest, FindsChangedCellsAndCellsOnlyOneMapHoldsInPageAndAddressOrder) {
  const CellMap left = MapOf({{{0xF, 0xFF}, 0x07},
                              {{0x2, 0xF0}, 0x5A},
                              {{0x0, 0x01}, 0x02},
                              {{0x0, 0x00}, 0x01},
                              {{0x1, 0xFF}, 0x00}});
  // Both maps are given out of order. F:FF and 0:00 hold the same byte on both sides, so they must
  // not appear in the list.
  const CellMap right = MapOf({{{0x3, 0x00}, 0x09},
                               {{0xF, 0xFF}, 0x07},
                               {{0x0, 0x01}, 0x03},
                               {{0x0, 0x00}, 0x01},
                               {{0x1, 0xFF}, 0xFF}});
  const std::vector<CellDifference> expected = {
      {{0x0, 0x01}, 0x02, 0x03},
      {{0x1, 0xFF}, 0x00, 0xFF},
      {{0x2, 0xF0}, 0x5A, std::nullopt},
      {{0x3, 0x00}, std::nullopt, 0x09},
  };
  EXPECT_EQ(CompareCells(left, right), expected);

  // Swapped maps give the same cells with the sides swapped.
  std::vector<CellDifference> swapped = expected;
  for (CellDifference& difference : swapped) {
    std::swap(difference.left, difference.right);
  }
  EXPECT_EQ(CompareCells(right, left), swapped);
}

TEST(CompareTest, AValueOfZeroDiffersFromACellNotRead) {
  // Taking a missing cell for zero would make these two maps equal and the list empty.
  const std::vector<CellDifference> expected = {{{0x0, 0x00}, 0x00, std::nullopt}};
  EXPECT_EQ(CompareCells(MapOf({{{0x0, 0x00}, 0x00}}), CellMap()), expected);
}

TEST(CompareTest, EveryCellOfAFullMapAgainstAnEmptyOne) {
  const CellMap full = FullMap();
  const std::vector<CellDifference> differences = CompareCells(CellMap(), full);
  ASSERT_EQ(differences.size(), CellCount);
  // The list has to follow CellAt's order, so entry n is cell n. ASSERT stops at the first
  // mismatch, since one shift would fail each later entry too.
  for (std::size_t index = 0; index < CellCount; ++index) {
    const Cell cell = CellAt(index);
    ASSERT_EQ(differences[index], (CellDifference{cell, std::nullopt, full.Get(cell)})) << CellName(cell);
  }
}

TEST(CompareTest, DescribesADifferenceOnOneLine) {
  struct Case {
    CellDifference difference;
    const char* line;
  };
  const Case cases[] = {
      {{{0x2, 0xF0}, 0x5A, 0x5B}, "2:F0 $5A -> $5B"},
      {{{0x0, 0x00}, 0x00, 0xFF}, "0:00 $00 -> $FF"},
      {{{0xF, 0x0A}, 0x0A, 0xA0}, "F:0A $0A -> $A0"},
      {{{0x2, 0xF0}, 0x5A, std::nullopt}, "2:F0 $5A only in A.hex"},
      {{{0x2, 0xF0}, std::nullopt, 0x5B}, "2:F0 $5B only in B.hex"},
      {{{0x2, 0xF0}, 0x00, std::nullopt}, "2:F0 $00 only in A.hex"},
  };
  // The file names are passed in, and they appear just where one side lacks the cell.
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeDifference(c.difference, "A.hex", "B.hex"), c.line);
  }
}

}  // namespace
}  // namespace korvane::cli
