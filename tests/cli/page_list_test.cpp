/*
 * Runs two tables of texts through ParsePageList: one it must turn into page numbers from 0 to 15,
 * one it must refuse. An accepted text gives a list that is compared whole, so order and
 * duplicates count. A refused text gives nullopt and leaves a sentence in the caller's error
 * string, which is then searched for the quoted entry and for a phrase that says what is wrong
 * with it.
 */
#include "cli/page_list.h"

#include <gtest/gtest.h>

namespace korvane::cli {
namespace {

TEST(PageListTest, ReadsPagesAndRangesIntoIncreasingPagesEachOnce) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> pages;
  };
  const std::vector<std::uint8_t> all = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7,
                                         0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF};
  // Digits are hexadecimal in either case, with or without "$", and a leading zero changes
  // nothing. Blanks are allowed around numbers, dashes and commas. "3-5,4-6" overlaps at 4 and 5,
  // yet gives 3, 4, 5, 6.
  const Case cases[] = {
      {"2", {0x2}},
      {"2,3", {0x2, 0x3}},
      {"0-F", all},
      {"0-f", all},
      {"$0-$F", all},
      {"0-3,8", {0x0, 0x1, 0x2, 0x3, 0x8}},
      {"$A", {0xA}},
      {"a", {0xA}},
      {"0A", {0xA}},
      {"F", {0xF}},
      {"F-F", {0xF}},
      {"8,2", {0x2, 0x8}},
      {"2,2,2", {0x2}},
      {"3-5,4-6", {0x3, 0x4, 0x5, 0x6}},
      {"E-F,0-1", {0x0, 0x1, 0xE, 0xF}},
      {"0-3, 8", {0x0, 0x1, 0x2, 0x3, 0x8}},
      {" 0 - 3 ,\t8 ", {0x0, 0x1, 0x2, 0x3, 0x8}},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<std::vector<std::uint8_t>> pages = ParsePageList(c.text, error);
    // The assertion must end the test here, because the next line dereferences the optional.
    ASSERT_TRUE(pages.has_value()) << '"' << c.text << "\": " << error;
    EXPECT_EQ(*pages, c.pages) << c.text;
  }
}

TEST(PageListTest, RefusesWithASentenceThatNamesTheOffendingEntry) {
  struct Case {
    const char* text;
    const char* entry;  // the entry the sentence must quote
    const char* says;   // and what it must say of it
  };
  // A bad item is quoted alone, as "1F" is from "2,1F". An empty item has no text to show, so the
  // whole list is quoted instead, as in "2,,3".
  const Case cases[] = {
      {"", "", "empty"},
      {"  ", "", "empty"},
      {"10", "\"10\"", "above page F"},
      {"2,1F", "\"1F\"", "above page F"},
      {"0-10", "\"0-10\"", "above page F"},
      // Not read as page 2 when the digits run long.
      {"10002", "\"10002\"", "above page F"},
      {"100000002", "\"100000002\"", "above page F"},
      {"$10-$11", "\"$10-$11\"", "above page F"},
      {"8-3", "\"8-3\"", "backwards"},
      {"0-3,F-E", "\"F-E\"", "backwards"},
      {"x", "\"x\"", "not a page"},
      {"2,G", "\"G\"", "not a page"},
      {"$", "\"$\"", "not a page"},
      {"-3", "\"-3\"", "not a page"},
      {"3-", "\"3-\"", "not a page"},
      {"1-2-3", "\"1-2-3\"", "not a page"},
      {"2 3", "\"2 3\"", "not a page"},
      {"2;3", "\"2;3\"", "not a page"},
      {"0x2", "\"0x2\"", "not a page"},
      {"2,,3", "\"2,,3\"", "empty entry"},
      {"2,", "\"2,\"", "empty entry"},
      {",2", "\",2\"", "empty entry"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ParsePageList(c.text, error), std::nullopt) << '"' << c.text << '"';
    EXPECT_NE(error.find(c.entry), std::string::npos) << '"' << c.text << "\": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << '"' << c.text << "\": " << error;
  }
}

}  // namespace
}  // namespace korvane::cli
