#include "cli/journal.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/cli/test_files.h"

namespace korvane::cli {
namespace {

JournalEntry Entry(JournalEvent event, Cell cell, std::uint8_t old_value, std::uint8_t new_value) {
  return JournalEntry{"2026-12-15T16:20:01+01:00", "COM1 = /dev/ttyUSB0", event, cell, old_value, new_value};
}

TEST(JournalLineTest, ReadsBackWhatItWrites) {
  const std::vector<std::pair<JournalEntry, std::string>> cases{
      {Entry(JournalEvent::Change, Cell{0x2, 0xF0}, 0x5A, 0x5B),
       "2026-12-15T16:20:01+01:00\tCOM1 = /dev/ttyUSB0\tchange\t2\tF0\t5A\t5B"},
      {Entry(JournalEvent::Failed, Cell{0xF, 0x00}, 0x00, 0xFF),
       "2026-12-15T16:20:01+01:00\tCOM1 = /dev/ttyUSB0\tfailed\tF\t00\t00\tFF"},
      {JournalEntry{"t", "COM4", JournalEvent::NotConfirmed, std::nullopt, std::nullopt, std::nullopt},
       "t\tCOM4\tnot-confirmed\t-\t-\t-\t-"},
  };
  for (const auto& [entry, line] : cases) {
    EXPECT_EQ(FormatJournalLine(entry), line);
    EXPECT_EQ(ParseJournalLine(line), entry) << line;
  }
}

TEST(JournalLineTest, ALineTornByACrashIsNotAJournalLine) {
  for (const std::string line : {"", "2026-12-15T16:20:01+01:00\tCOM1\tchange\t2\tF0\t5A",
                                 "t\tCOM1\tchanged\t2\tF0\t5A\t5B\textra", "t\tCOM1\tchange\t10\tF0\t5A\t5B",
                                 "t\tCOM1\trenamed\t2\tF0\t5A\t5B", "t\tCOM1\tchange\t2\tF0\t5A\t$5B"}) {
    EXPECT_EQ(ParseJournalLine(line), std::nullopt) << line;
  }
}

TEST(JournalTimeTest, IsLocalTimeWithItsOffset) {
  EXPECT_TRUE(
      std::regex_match(LocalTimeWithOffset(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << LocalTimeWithOffset();
}

TEST(UndoableChangesTest, EachUndoWalksOneStepFurtherBack) {
  const Cell a{0x2, 0x10};
  const Cell b{0x2, 0x20};
  std::vector<JournalEntry> entries{
      Entry(JournalEvent::Change, a, 0x01, 0x02), Entry(JournalEvent::Changed, a, 0x01, 0x02),
      Entry(JournalEvent::Change, b, 0x05, 0x06), Entry(JournalEvent::Failed, b, 0x05, 0x05),
      Entry(JournalEvent::Change, b, 0x05, 0x07), Entry(JournalEvent::Changed, b, 0x05, 0x07),
      Entry(JournalEvent::Store, a, 0, 0),
  };
  auto changes = UndoableChanges(entries);
  ASSERT_EQ(changes.size(), 2u) << "a failed change is not offered";
  EXPECT_EQ(changes.back().cell, b);
  EXPECT_EQ(changes.back().new_value, 0x07);

  // The undo of b's change, journalled as undo + change + changed: a is next.
  entries.push_back(Entry(JournalEvent::Undo, b, 0x05, 0x07));
  entries.push_back(Entry(JournalEvent::Change, b, 0x07, 0x05));
  entries.push_back(Entry(JournalEvent::Changed, b, 0x07, 0x05));
  changes = UndoableChanges(entries);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes.back().cell, a);

  // An undo that failed undoes nothing.
  entries.push_back(Entry(JournalEvent::Undo, a, 0x01, 0x02));
  entries.push_back(Entry(JournalEvent::Change, a, 0x02, 0x01));
  entries.push_back(Entry(JournalEvent::Failed, a, 0x02, 0x02));
  EXPECT_EQ(UndoableChanges(entries).size(), 1u);
}

TEST(JournalFileTest, KeepsEveryLineAndSkipsATornOne) {
  testing::TempFolder folder;
  const std::string path = folder.File("state/korvane/journal.tsv");
  {
    Journal journal(path);
    journal.SetDevice("/dev/ttyUSB0");
    journal.Record(JournalEvent::Change, Cell{0x2, 0xF0}, 0x5A, 0x5B);
    journal.Record(JournalEvent::Store);
  }
  testing::WriteFile(folder.File("torn.tsv"), testing::ReadFile(path) + "2026-12-15T16:2");
  const auto entries = ReadJournal(folder.File("torn.tsv"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].device, "/dev/ttyUSB0");
  EXPECT_EQ(entries[1].event, JournalEvent::Store);
  EXPECT_TRUE(ReadJournal(folder.File("none.tsv")).empty()) << "no journal yet: nothing changed";
  EXPECT_THROW(Journal(folder.File("")), JournalError) << "a folder is no journal";
}

}  // namespace
}  // namespace korvane::cli
