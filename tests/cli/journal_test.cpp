/*
 * Tests the journal from single lines up to whole files. Lines are formatted and parsed in today's
 * form and in an older one, and lists of entries are replayed to find which changes can still be
 * undone and on which device. The last tests write real files through Journal and read them back
 * with ReadJournal, including files with torn lines. A compact table of events, expanded by
 * Lines(), drives the replay cases. Their results are built with Made() for a change with a known
 * end and with Stopped() for one whose byte is uncertain.
 */
#include "cli/journal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "cli/cell_text.h"
#include "link/protocol.h"
#include "platform/text/text_conversion.h"
#include "tests/cli/test_files.h"

namespace korvane::cli {
namespace {

// The default device has two names: a stable one, and the node it is reached at.
constexpr const char* kStable = "/dev/serial/by-id/usb-X-port0";
constexpr const char* kNode = "/dev/ttyUSB0";

JournalEntry Entry(JournalEvent event, Cell cell, std::uint8_t old_value, std::uint8_t new_value,
                   const std::string& device = kStable, const std::string& node = kNode) {
  return JournalEntry{"2026-12-15T16:20:01+01:00", device, node, event, cell, old_value, new_value};
}

TEST(JournalLineTest, ReadsBackWhatItWrites) {
  // A line in today's form has eight fields between tabs: time, device, node, event, page,
  // address, old byte and new byte. The older form has seven, without the node. An event that
  // concerns no cell writes a dash in each of the last four.
  const std::vector<std::pair<JournalEntry, std::string>> cases{
      {Entry(JournalEvent::Change, Cell{0x2, 0xF0}, 0x5A, 0x5B),
       "2026-12-15T16:20:01+01:00\t/dev/serial/by-id/usb-X-port0\t/dev/ttyUSB0\tchange\t2\tF0\t5A\t5B"},
      {Entry(JournalEvent::Failed, Cell{0xF, 0x00}, 0x00, 0xFF, "COM4", "COM4"),
       "2026-12-15T16:20:01+01:00\tCOM4\tCOM4\tfailed\tF\t00\t00\tFF"},
      {JournalEntry{"t", "/dev/pts/3", "/dev/pts/3", JournalEvent::NotConfirmed, std::nullopt, std::nullopt,
                    std::nullopt},
       "t\t/dev/pts/3\t/dev/pts/3\tnot-confirmed\t-\t-\t-\t-"},
      // Lines written before the device had two names: no node, read and written back as they were.
      {Entry(JournalEvent::Change, Cell{0x2, 0xF0}, 0x5A, 0x5B, "COM1 = /dev/ttyUSB0", ""),
       "2026-12-15T16:20:01+01:00\tCOM1 = /dev/ttyUSB0\tchange\t2\tF0\t5A\t5B"},
      {JournalEntry{"t", "COM4", "", JournalEvent::Store, std::nullopt, std::nullopt, std::nullopt},
       "t\tCOM4\tstore\t-\t-\t-\t-"},
  };
  // Both directions are checked against the same text, so a mistake shared by writer and reader
  // cannot hide.
  for (const auto& [entry, line] : cases) {
    EXPECT_EQ(FormatJournalLine(entry), line);
    EXPECT_EQ(ParseJournalLine(line), entry) << line;
  }
}

TEST(JournalLineTest, ALineTornByACrashIsNotAJournalLine) {
  // Among the rows are a line one field short, a page of two digits, an unknown event, an empty
  // node, a byte with a $ and a ninth field. In the last row the next line's time is glued to the
  // new byte, as happens when a line break is lost.
  for (const std::string line :
       {"", "2026-12-15T16:20:01+01:00\tCOM1\tchange\t2\tF0\t5A", "t\tCOM1\tchanged\t2\tF0\t5A\t5B\textra",
        "t\tCOM1\tchange\t10\tF0\t5A\t5B", "t\tCOM1\trenamed\t2\tF0\t5A\t5B",
        "t\tCOM1\tchange\t2\tF0\t5A\t$5B", "t\tCOM1\t\tchange\t2\tF0\t5A\t5B",
        "t\tCOM1\t/dev/ttyUSB0\tchange\t2\tF0\t5A\t5B\t5C",
        "t\tCOM1\t/dev/ttyUSB0\tchange\t2\tF0\t5A\t5B2026-12-15T16:20:01+01:00"}) {
    EXPECT_EQ(ParseJournalLine(line), std::nullopt) << line;
  }
}

TEST(JournalLineTest, NamesTheDeviceOfOlderLinesWithoutItemOrNode) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"COM1 = /dev/serial/by-id/usb-X-port0 (/dev/ttyUSB0)", "/dev/serial/by-id/usb-X-port0"},
      {"COM1 = COM4", "COM4"},
      {"COM2 = /dev/ttyS1", "/dev/ttyS1"},
      {"/dev/pts/3", "/dev/pts/3"},
  };
  for (const auto& [field, device] : cases) {
    // The empty node marks an older line, whose device field may carry an item such as "COM1 = "
    // in front and a node in brackets behind; both are taken off. With a node present the field is
    // used as it stands, even if it contains brackets.
    EXPECT_EQ(DeviceOfEntry(Entry(JournalEvent::Change, Cell{2, 0}, 0, 1, field, "")), device) << field;
  }
  EXPECT_EQ(DeviceOfEntry(Entry(JournalEvent::Change, Cell{2, 0}, 0, 1, "/odd (name)", "/dev/pts/4")),
            "/odd (name)")
      << "a line in today's form names its stable name as it is";
}

TEST(JournalTimeTest, IsLocalTimeWithItsOffset) {
  // Just the form is checked, such as 2026-12-15T16:20:01+01:00. The offset is always written as a
  // sign with hours and minutes, so a bare Z would fail.
  EXPECT_TRUE(
      std::regex_match(LocalTimeWithOffset(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << LocalTimeWithOffset();
}

// The lines of a journal, one letter an event, for the table below.
struct Line {
  char event;  // c change, d changed, f failed, u undo, s store
  Cell cell;
  std::uint8_t old_value;
  std::uint8_t new_value;
  // Most rows concern one device, so they leave both names out.
  const char* device = kStable;
  const char* node = kNode;
};

std::vector<JournalEntry> Lines(const std::vector<Line>& lines) {
  std::vector<JournalEntry> entries;
  for (const Line& line : lines) {
    // A letter that is not listed ends up as a store.
    const JournalEvent event = line.event == 'c'   ? JournalEvent::Change
                               : line.event == 'd' ? JournalEvent::Changed
                               : line.event == 'f' ? JournalEvent::Failed
                               : line.event == 'u' ? JournalEvent::Undo
                                                   : JournalEvent::Store;
    JournalEntry entry = Entry(event, line.cell, line.old_value, line.new_value, line.device, line.node);
    // A store has no cell or bytes, so the ones a row has to give, such as a, 0, 0, are dropped
    // here.
    if (event == JournalEvent::Store) {
      entry.cell.reset();
      entry.old_value.reset();
      entry.new_value.reset();
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace

// Stands outside the unnamed namespace because googletest finds it by argument-dependent lookup in
// the namespace of UndoableChange, which does not look into an unnamed one.
void PrintTo(const UndoableChange& change, std::ostream* out) {
  *out << change.device << (change.named_by_node_only ? " (older line) " : " ") << CellName(change.cell)
       << " " << ByteToText(change.old_value) << " -> " << ByteToText(change.new_value);
  // Shown only for a change whose byte is uncertain, for example 2:10 $00 -> $16 to $17.
  if (change.reach) {
    *out << " to " << ByteToText(*change.reach);
  }
}

namespace {

UndoableChange Made(Cell cell, std::uint8_t old_value, std::uint8_t new_value, const char* device = kStable,
                    bool named_by_node_only = false) {
  // The empty last field says that the byte is known: the change ended at `new_value`.
  return UndoableChange{device, named_by_node_only, cell, old_value, new_value, std::nullopt};
}

// A change that stopped halfway, at `new_value` or one step further on.
UndoableChange Stopped(Cell cell, std::uint8_t old_value, std::uint8_t new_value, std::uint8_t further) {
  return UndoableChange{kStable, false, cell, old_value, new_value, further};
}

TEST(UndoableChangesTest, FollowsChangesUndosAndTheirStops) {
  const Cell a{0x2, 0x10};
  const Cell b{0x2, 0x20};
  const char* other = "/dev/serial/by-id/usb-Y-port0";
  const char* other_node = "/dev/ttyUSB1";
  struct Case {
    const char* name;
    // 'c' opens a change with its old and asked bytes, and 'd' or 'f' closes it; the new byte of
    // 'f' is the one last read back. 'u' comes before an undo and repeats the old and new bytes of
    // the change it takes back, after which the undo is journalled as a change of its own in the
    // other direction.
    std::vector<Line> lines;
    // Oldest first, in the order the changes were made.
    std::vector<UndoableChange> undoable;
  };
  // The end of a change decides its uncertainty. Stopped at 0x16 on the way from 0x00 to 0x40, the
  // byte may be 0x16 or the next step, 0x17; on the way down from 0x40, 0x30 is followed by 0x2F.
  // With no end at all it may be anything from the old byte to the asked one, so 0x10 and 0x20 are
  // both kept. An undo stopped at 0x25 leaves its change in the list, now at 0x25 or 0x24. A 'u'
  // takes effect only if a change on the same device and cell, back to the old byte, follows it.
  const std::vector<Case> cases{
      {"a confirmed change", {{'c', a, 1, 2}, {'d', a, 1, 2}}, {Made(a, 1, 2)}},
      {"a change stopped halfway, from the byte last read back or the next on its way",
       {{'c', a, 0x00, 0x40}, {'f', a, 0x00, 0x16}},
       {Stopped(a, 0x00, 0x16, 0x17)}},
      {"a change down stopped halfway",
       {{'c', a, 0x40, 0x00}, {'f', a, 0x40, 0x30}},
       {Stopped(a, 0x40, 0x30, 0x2F)}},
      {"a change stopped at the byte it asked for goes no further",
       {{'c', a, 0x00, 0x16}, {'f', a, 0x00, 0x16}},
       {Made(a, 0x00, 0x16)}},
      {"a change stopped halfway whose change line is lost",
       {{'f', a, 0x00, 0x16}},
       {Stopped(a, 0x00, 0x16, 0x17)}},
      {"a change stopped before the byte moved: nothing to undo", {{'c', a, 1, 9}, {'f', a, 1, 1}}, {}},
      {"a change that never ended (its program killed) may have left any byte from the old to the asked",
       {{'c', a, 0x10, 0x20}},
       {Stopped(a, 0x10, 0x10, 0x20)}},
      {"a change that never ended, then another",
       {{'c', a, 0x10, 0x20}, {'c', b, 5, 7}, {'d', b, 5, 7}},
       {Stopped(a, 0x10, 0x10, 0x20), Made(b, 5, 7)}},
      {"a change that never ended, then a store",
       {{'c', a, 0x30, 0x2E}, {'s', a, 0, 0}},
       {Stopped(a, 0x30, 0x30, 0x2E)}},
      {"a change that never ended and asked for its old byte: nothing to undo", {{'c', a, 1, 1}}, {}},
      {"the undo of a change that never ended",
       {{'c', a, 0x10, 0x20}, {'u', a, 0x10, 0x10}, {'c', a, 0x14, 0x10}, {'d', a, 0x14, 0x10}},
       {}},
      {"an undo that never ended leaves its change between where it started and the old byte",
       {{'c', a, 0x10, 0x30}, {'d', a, 0x10, 0x30}, {'u', a, 0x10, 0x30}, {'c', a, 0x30, 0x10}},
       {Stopped(a, 0x10, 0x30, 0x10)}},
      {"an undo that never ended hides no later change",
       {{'c', a, 0x10, 0x30},
        {'d', a, 0x10, 0x30},
        {'u', a, 0x10, 0x30},
        {'c', a, 0x30, 0x10},
        {'c', a, 0x22, 0x40},
        {'d', a, 0x22, 0x40}},
       {Stopped(a, 0x10, 0x30, 0x10), Made(a, 0x22, 0x40)}},
      {"a store in between changes nothing",
       {{'c', a, 1, 2}, {'d', a, 1, 2}, {'s', a, 0, 0}, {'c', b, 5, 7}, {'d', b, 5, 7}},
       {Made(a, 1, 2), Made(b, 5, 7)}},
      {"each undo walks one step further back",
       {{'c', a, 1, 2},
        {'d', a, 1, 2},
        {'c', b, 5, 7},
        {'d', b, 5, 7},
        {'u', b, 5, 7},
        {'c', b, 7, 5},
        {'d', b, 7, 5}},
       {Made(a, 1, 2)}},
      {"two undone at once, newest first",
       {{'c', a, 1, 2},
        {'d', a, 1, 2},
        {'c', b, 5, 7},
        {'d', b, 5, 7},
        {'u', b, 5, 7},
        {'c', b, 7, 5},
        {'d', b, 7, 5},
        {'u', a, 1, 2},
        {'c', a, 2, 1},
        {'d', a, 2, 1}},
       {}},
      {"the undo of a change that stopped halfway",
       {{'c', a, 0x00, 0x40},
        {'f', a, 0x00, 0x16},
        {'u', a, 0x00, 0x16},
        {'c', a, 0x16, 0x00},
        {'d', a, 0x16, 0x00}},
       {}},
      {"an undo stopped halfway leaves the change, from the byte last read back",
       {{'c', a, 0x10, 0x30},
        {'d', a, 0x10, 0x30},
        {'u', a, 0x10, 0x30},
        {'c', a, 0x30, 0x10},
        {'f', a, 0x30, 0x25}},
       {Stopped(a, 0x10, 0x25, 0x24)}},
      {"an undo stopped before the byte moved leaves the change, or its first step back",
       {{'c', a, 0x10, 0x30},
        {'d', a, 0x10, 0x30},
        {'u', a, 0x10, 0x30},
        {'c', a, 0x30, 0x10},
        {'f', a, 0x30, 0x30}},
       {Stopped(a, 0x10, 0x30, 0x2F)}},
      {"an undo stopped halfway hides no later change",
       {{'c', a, 0x10, 0x30},
        {'d', a, 0x10, 0x30},
        {'u', a, 0x10, 0x30},
        {'c', a, 0x30, 0x10},
        {'f', a, 0x30, 0x25},
        {'c', a, 0x25, 0x30},
        {'d', a, 0x25, 0x30}},
       {Stopped(a, 0x10, 0x25, 0x24), Made(a, 0x25, 0x30)}},
      {"an undo stopped before its change line hides no later change",
       {{'c', a, 0x10, 0x30},
        {'d', a, 0x10, 0x30},
        {'u', a, 0x10, 0x30},
        {'c', a, 0x30, 0x44},
        {'d', a, 0x30, 0x44}},
       {Made(a, 0x10, 0x30), Made(a, 0x30, 0x44)}},
      {"an undo stopped before its change line, then a change elsewhere",
       {{'c', a, 0x10, 0x30},
        {'d', a, 0x10, 0x30},
        {'u', a, 0x10, 0x30},
        {'c', b, 0x30, 0x10},
        {'d', b, 0x30, 0x10}},
       {Made(a, 0x10, 0x30), Made(b, 0x30, 0x10)}},
      {"lines of two devices alternate",
       {{'c', a, 1, 2},
        {'d', a, 1, 2},
        {'c', a, 1, 2, other, other_node},
        {'d', a, 1, 2, other, other_node},
        {'u', a, 1, 2},
        {'c', a, 9, 8, other, other_node},
        {'c', a, 2, 1},
        {'d', a, 9, 8, other, other_node},
        {'d', a, 2, 1}},
       {Made(a, 1, 2, other), Made(a, 9, 8, other)}},
      {"an undo on one device never takes a change of another",
       {{'c', a, 1, 2, other, other_node},
        {'d', a, 1, 2, other, other_node},
        {'u', a, 1, 2},
        {'c', a, 2, 1},
        {'d', a, 2, 1}},
       {Made(a, 1, 2, other)}},
      {"older lines, undone by a line in today's form",
       {{'c', a, 1, 2, "COM1 = /dev/serial/by-id/usb-X-port0 (/dev/ttyUSB0)", ""},
        {'d', a, 1, 2, "COM1 = /dev/serial/by-id/usb-X-port0 (/dev/ttyUSB0)", ""},
        {'c', b, 3, 4, "/dev/ttyUSB0", ""},
        {'d', b, 3, 4, "/dev/ttyUSB0", ""},
        {'u', b, 3, 4},
        {'c', b, 4, 3},
        {'d', b, 4, 3}},
       {Made(a, 1, 2, kStable, true)}},
  };
  for (const Case& c : cases) {
    // The name is the only sign of which row failed, as the rows share this one line.
    EXPECT_EQ(UndoableChanges(Lines(c.lines)), c.undoable) << c.name;
  }
}

TEST(UndoableChangesTest, AChangeIsMadeOnTheDeviceOfItsStableName) {
  const platform::PortIdentity device{kStable, kNode};
  struct Case {
    UndoableChange change;
    bool made_on;
  };
  const Cell a{2, 0};
  // A change from today's form matches by the stable name alone. One from an older line may have
  // recorded either name, so for it the node matches too.
  for (const auto& [change, made_on] : std::vector<Case>{
           {Made(a, 1, 2), true},
           {Made(a, 1, 2, "/dev/serial/by-id/usb-Y-port0"), false},
           {Made(a, 1, 2, kNode), false},  // today's lines name a node only when the device has no other name
           {Made(a, 1, 2, kNode, true), true},
           {Made(a, 1, 2, kStable, true), true},
           {Made(a, 1, 2, "/dev/ttyUSB1", true), false},
       }) {
    EXPECT_EQ(MadeOn(change, device), made_on) << change.device << " " << change.named_by_node_only;
  }
}

TEST(JournalFileTest, KeepsEveryLineAndNamesTheLinesItCannotRead) {
  testing::TempFolder folder;
  const std::string path = folder.File("state/korvane/journal.tsv");
  {
    // The block ends the journal's life before its file is read back.
    Journal journal(path);
    journal.SetDevice({kStable, kNode});
    journal.Record(JournalEvent::Change, Cell{0x2, 0xF0}, 0x5A, 0x5B);
    journal.Record(JournalEvent::Store);
  }
  testing::WriteFile(folder.File("torn.tsv"),
                     "garbage\n" + testing::ReadFile(path) + "\n2026-12-15T16:2\t\n2026-12-15T16:2");
  const JournalContents contents = ReadJournal(folder.File("torn.tsv"));
  ASSERT_EQ(contents.entries.size(), 2u);
  EXPECT_EQ(contents.entries[0].device, kStable);
  EXPECT_EQ(contents.entries[0].node, kNode);
  EXPECT_EQ(contents.entries[1].event, JournalEvent::Store);
  EXPECT_EQ(contents.unreadable_lines, (std::vector<std::size_t>{1, 4, 5, 6}));
  // Both wordings are covered: several lines are joined with commas and "and", while a single one
  // takes the singular.
  EXPECT_EQ(DescribeUnreadableLines("j.tsv", contents.unreadable_lines),
            "4 lines of the journal j.tsv could not be read (lines 1, 4, 5 and 6) and are left out");
  EXPECT_EQ(DescribeUnreadableLines("j.tsv", {7}),
            "1 line of the journal j.tsv could not be read (line 7) "
            "and is left out");
  EXPECT_TRUE(ReadJournal(folder.File("none.tsv")).entries.empty()) << "no journal yet: nothing changed";
  // Caught by hand because the message is checked too; ADD_FAILURE is reached only if nothing was
  // thrown.
  try {
    (void)ReadJournal(folder.File("state"));
    ADD_FAILURE() << "a folder read as a journal";
  } catch (const JournalError& error) {
    EXPECT_EQ(std::string(error.what()), folder.File("state") + " is a folder, not a journal file");
  }
  EXPECT_THROW(Journal(folder.File("")), JournalError) << "a folder is no journal";
}

TEST(JournalFileTest, ATornLastLineNeverSwallowsTheNextLine) {
  testing::TempFolder folder;
  const std::string path = folder.File("journal.tsv");
  const std::string whole = "2026-12-15T16:20:01+01:00\t/dev/pts/3\t/dev/pts/3\tchange\t2\tF0\t5A\t5B\n";
  // Two ways to be torn: a fragment that can never be read, and a complete line that lacks just
  // its line break.
  for (const std::string& torn : {std::string("2026-12-15T16:2"), whole.substr(0, whole.size() - 1)}) {
    testing::WriteFile(path, whole + torn);
    {
      Journal journal(path);
      journal.SetDevice({"/dev/pts/4", "/dev/pts/4"});
      journal.Record(JournalEvent::Changed, Cell{0x2, 0xF0}, 0x5A, 0x5B);
      journal.Record(JournalEvent::Store);
    }
    const JournalContents contents = ReadJournal(path);
    // The fragment leaves three entries: the whole line and the two new ones. The complete line
    // without its break counts once it is closed, which makes four, so the new entries are looked
    // up from the end.
    ASSERT_GE(contents.entries.size(), 3u) << torn;
    EXPECT_EQ(contents.entries[contents.entries.size() - 2].event, JournalEvent::Changed) << torn;
    EXPECT_EQ(contents.entries.back().event, JournalEvent::Store) << torn;
    // The comparison takes one character more than the old content, which has to be the line break
    // that was added before the first new entry.
    EXPECT_EQ(testing::ReadFile(path).substr(0, whole.size() + torn.size() + 1), whole + torn + "\n")
        << "the torn line is kept as it was, on a line of its own";
  }
}

}  // namespace
}  // namespace korvane::cli
