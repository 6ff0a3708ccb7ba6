/*
 * Checks a map from device cells to bytes in which a cell without a value stays distinct from a
 * cell holding zero. Each test fills its own map, through Set or MapOf, and reads it back through
 * the query methods, so no state passes from one test to the next. Order and equality are judged
 * by content alone, whatever the order in which the cells were set.
 */
#include "cli/cell_map.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/cli/test_files.h"

namespace korvane::cli {
namespace {

using testing::MapOf;

TEST(CellMapTest, AnEmptyMapHoldsNothing) {
  const CellMap cells;
  EXPECT_EQ(cells.Count(), 0u);
  EXPECT_FALSE(cells.Complete());
  EXPECT_TRUE(cells.Cells().empty());
  EXPECT_FALSE(cells.Has({0x0, 0x00}));
  EXPECT_EQ(cells.Get({0x0, 0x00}), std::nullopt);
}

TEST(CellMapTest, HoldsTheLastValueSetAndOnlyTheCellsSet) {
  CellMap cells;
  cells.Set({0x2, 0xF0}, 0x5A);
  cells.Set({0x0, 0x00}, 0x00);  // a value of zero is a value
  cells.Set({0x2, 0xF0}, 0x5B);
  EXPECT_EQ(cells.Count(), 2u);
  EXPECT_EQ(cells.Get({0x2, 0xF0}), 0x5B);
  EXPECT_EQ(cells.Get({0x0, 0x00}), 0x00);
  EXPECT_TRUE(cells.Has({0x0, 0x00}));
  // The neighbours of the cells set, on the same page and on the next, stay without a value.
  for (const Cell cell :
       {Cell{0x2, 0xEF}, Cell{0x2, 0xF1}, Cell{0x0, 0x01}, Cell{0x3, 0xF0}, Cell{0x1, 0x00}}) {
    EXPECT_FALSE(cells.Has(cell)) << CellName(cell);
    EXPECT_EQ(cells.Get(cell), std::nullopt) << CellName(cell);
  }
}

TEST(CellMapTest, CellsComeInPageAndAddressOrderWhateverTheOrderTheyWereSet) {
  const CellMap cells = MapOf({{{0xF, 0xFF}, 1}, {{0x1, 0x00}, 2}, {{0x0, 0xFF}, 3}, {{0x2, 0x05}, 4}});
  const std::vector<Cell> expected = {{0x0, 0xFF}, {0x1, 0x00}, {0x2, 0x05}, {0xF, 0xFF}};
  EXPECT_EQ(cells.Cells(), expected);
}

TEST(CellMapTest, CompleteOnlyWhenEveryCellHoldsAValue) {
  CellMap cells;
  for (std::size_t index = 0; index < CellCount; ++index) {
    // Index 0x7A3 is 7:A3, a cell in the middle, so being one cell short must already make
    // Complete false. It is filled last with 0x00, because zero has to count as a value here too.
    if (index != 0x7A3) {
      cells.Set(CellAt(index), 0xFF);
    }
  }
  EXPECT_EQ(cells.Count(), CellCount - 1);
  EXPECT_FALSE(cells.Complete());
  cells.Set(CellAt(0x7A3), 0x00);
  EXPECT_EQ(cells.Count(), CellCount);
  EXPECT_TRUE(cells.Complete());
}

TEST(CellMapTest, EqualWhenTheSameCellsHoldTheSameValues) {
  const CellMap base = MapOf({{{0x0, 0x00}, 0x00}, {{0x2, 0xF0}, 0x5A}});
  EXPECT_EQ(base, MapOf({{{0x2, 0xF0}, 0x5A}, {{0x0, 0x00}, 0x00}}));
  EXPECT_NE(base, MapOf({{{0x0, 0x00}, 0x00}, {{0x2, 0xF0}, 0x5B}}));
  EXPECT_NE(base, MapOf({{{0x0, 0x00}, 0x00}, {{0x2, 0xF1}, 0x5A}}));
  EXPECT_NE(base, MapOf({{{0x2, 0xF0}, 0x5A}}));  // a cell of value 0 against a cell not read
  EXPECT_NE(base, MapOf({{{0x0, 0x00}, 0x00}, {{0x2, 0xF0}, 0x5A}, {{0xF, 0xFF}, 0x00}}));
  EXPECT_EQ(CellMap(), CellMap());
}

TEST(CellMapTest, ACellOutsideTheSixteenPagesIsRefusedAndChangesNothing) {
  CellMap cells;
  // Page 0x10 is the first beyond 0xF: its index would be 16 * 256 = 4096, one past 0xFFF. The
  // comparison with an empty map below shows that the throwing Set left nothing behind.
  EXPECT_THROW(cells.Set({0x10, 0x00}, 0x5A), std::out_of_range);
  EXPECT_THROW((void)cells.Has({0x10, 0x00}), std::out_of_range);
  EXPECT_EQ(cells, CellMap());
}

}  // namespace
}  // namespace korvane::cli
