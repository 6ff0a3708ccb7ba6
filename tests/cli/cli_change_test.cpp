// set, restore, undo and the store on the fake port: what reaches the device, what the journal says, and in
// which order the two happen.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/journal.h"
#include "engine/data_adjustment.h"
#include "link/protocol.h"
#include "platform/console/interruption.h"
#include "platform/text/text_conversion.h"
#include "tests/cli/cli_fixture.h"

namespace korvane::cli {
namespace {

// Gives the tests of the changing commands a journal in the fixture's folder and a hook, on_frame,
// that runs while a command is still under way. Through the hook a test can move the cursor, mute
// the adapter or note a Ctrl-C at an exact data command, which code placed before or after the
// call could not do.
class CliChangeTest : public CliCommandTest {
 protected:
  CliChangeTest() {
    change.journal = folder.File("journal.tsv");
    // Watches the frames the tool writes: the word of each, as its last byte goes out.
    on_byte = [this](std::uint8_t byte) {
      frame_.push_back(byte);
      // Only the first byte is compared. A byte that does not open a command frame is dropped by
      // itself, and collecting starts afresh with the next one.
      if (frame_.front() != (CommandCode | FrameCodeBit)) {
        frame_.clear();
        return;
      }
      if (frame_.size() == 3) {
        // The high byte comes first: 0x12 followed by 0x34 gives 0x1234. The hook runs at the
        // third of four bytes, so a test can act before the frame is complete.
        const auto word = static_cast<std::uint16_t>(frame_[1] << 8 | frame_[2]);
        if (on_frame) {
          on_frame(word);
        }
      }
      // The fourth byte ends the frame and its value is not looked at. Without this clear the
      // buffer would keep growing past three bytes, and no later frame would be reported.
      if (frame_.size() == 4) {
        frame_.clear();
      }
    };
  }

  int Set(std::vector<std::pair<Cell, std::uint8_t>> values) {
    return SetCommand(link, change, values, console);
  }

  // Reads the file anew at each call, so a call from within on_frame sees what the journal holds
  // at that moment.
  std::vector<JournalEntry> JournalLines() const { return ReadJournal(change.journal).entries; }
  // Reduces the entries to their events, so that one comparison checks their order and also that
  // no further entry was written.
  static std::vector<JournalEvent> Events(const std::vector<JournalEntry>& entries) {
    std::vector<JournalEvent> events;
    for (const auto& entry : entries) {
      events.push_back(entry.event);
    }
    return events;
  }

  // The count covers everything in the adapter's command log, including steps of earlier commands
  // in the same test. Tests therefore take it before a call and compare it afterwards.
  std::size_t DataCommands() const {
    return static_cast<std::size_t>(
        std::count_if(adapter.model().command_log().begin(), adapter.model().command_log().end(),
                      [](const sim::CommandRecord& record) {
                        return record.word == CmdDataUp || record.word == CmdDataDown;
                      }));
  }

  // Answers questions as a person at a terminal would.
  void AnswerAtTerminal(const std::string& answers) {
    // The console keeps a pointer to the stream, which is why the stream is a member and not a
    // local variable. An empty string makes the first read meet the end of input.
    answers_.str(answers);
    console.in = &answers_;
    console.in_is_terminal = true;
  }

  // Called with the word of every frame the tool writes, once its low byte has gone out.
  std::function<void(std::uint16_t)> on_frame;
  // Shared by the commands a test runs, so a flag set for one call stays set for the calls after
  // it.
  ChangeOptions change;

 private:
  std::vector<std::uint8_t> frame_;
  std::istringstream answers_;
};

TEST_F(CliChangeTest, SetChangesExactlyTheNamedCellsAndJournalsEach) {
  // The whole image is kept, so that a change to a cell that was not named fails the comparison
  // too.
  const sim::Memory before = adapter.model().memory_image();
  ASSERT_EQ(Set({{Cell{0x3, 0x10}, 0x00}, {Cell{0x2, 0xF0}, 0x5B}}), ExitOk) << err.str();

  sim::Memory expected = before;
  expected[0x2F0] = 0x5B;
  expected[0x310] = 0x00;
  EXPECT_EQ(adapter.model().memory_image(), expected);
  EXPECT_EQ(adapter.model().store_count(), 0u);
  EXPECT_EQ(out.str(), "2:F0 " + ByteToText(Planted(0x2, 0xF0)) + " -> $5B ok\n3:10 " +
                           ByteToText(Planted(0x3, 0x10)) + " -> $00 ok\n")
      << "in page and address order";
  EXPECT_NE(err.str().find("not stored: the changes are in the device's working memory only"),
            std::string::npos);

  const auto entries = JournalLines();
  EXPECT_EQ(Events(entries), (std::vector<JournalEvent>{JournalEvent::Change, JournalEvent::Changed,
                                                        JournalEvent::Change, JournalEvent::Changed}));
  // Entry 0 announces the change and entry 1 confirms it. Both belong to 2:F0, although 3:10 was
  // named first, because the cells are handled in page and address order.
  EXPECT_EQ(entries[1].cell, (Cell{0x2, 0xF0}));
  EXPECT_EQ(entries[1].old_value, Planted(0x2, 0xF0));
  EXPECT_EQ(entries[1].new_value, 0x5B);
  // The fake COM1 has no stable name of its own: its node names it twice.
  const std::string node = Com1().substr(std::string("COM1 = ").size());
  EXPECT_EQ(entries[1].device, node);
  EXPECT_EQ(entries[1].node, node);
}

// A cell that holds the byte already is no change: nothing goes to it, nothing is journalled for it, and
// when no cell needed a change nothing is said about storing changes.
TEST_F(CliChangeTest, ACellHoldingTheByteAlreadyIsNoChange) {
  const std::uint8_t held = Planted(0x2, 0x05);
  const std::string held_line = "2:05 already " + ByteToText(held) + ", nothing to do\n";
  ASSERT_EQ(Set({{Cell{0x2, 0x05}, held}, {Cell{0x2, 0x06}, 0x00}}), ExitOk) << err.str();
  EXPECT_EQ(out.str(), held_line + "2:06 " + ByteToText(Planted(0x2, 0x06)) + " -> $00 ok\n");
  EXPECT_NE(err.str().find("not stored"), std::string::npos) << "2:06 was changed: " << err.str();
  const auto entries = JournalLines();
  ASSERT_EQ(Events(entries), (std::vector<JournalEvent>{JournalEvent::Change, JournalEvent::Changed}));
  EXPECT_EQ(entries[0].cell, (Cell{0x2, 0x06}));

  out.str("");
  err.str("");
  // The first Set has already sent steps for 2:06, so the second one is measured against this
  // count and not against zero.
  const std::size_t data_commands = DataCommands();
  ASSERT_EQ(Set({{Cell{0x2, 0x05}, held}}), ExitOk) << err.str();
  EXPECT_EQ(out.str(), held_line);
  EXPECT_EQ(err.str(), "korvane-cli: every cell held its byte already; nothing was changed\n");
  EXPECT_EQ(DataCommands(), data_commands);
  EXPECT_EQ(JournalLines().size(), 2u) << "nothing journalled for the cell that held its byte";
}

TEST_F(CliChangeTest, TheAnnouncingLineIsOnTheDiskBeforeTheFirstDataCommand) {
  // The target is two above the present byte, so two data commands are expected. The journal is
  // read inside the hook because afterwards it holds both lines, and their order against the data
  // commands could no longer be seen.
  std::vector<std::size_t> lines_at_data_commands;
  on_frame = [&](std::uint16_t word) {
    if (word == CmdDataUp || word == CmdDataDown) {
      lines_at_data_commands.push_back(JournalLines().size());
    }
  };
  ASSERT_EQ(Set({{Cell{0x2, 0x05}, static_cast<std::uint8_t>(Planted(0x2, 0x05) + 2)}}), ExitOk) << err.str();
  ASSERT_EQ(lines_at_data_commands.size(), 2u);
  EXPECT_EQ(lines_at_data_commands.front(), 1u) << "the change line, and nothing after it yet";
  EXPECT_EQ(JournalLines().size(), 2u);
}

TEST_F(CliChangeTest, AJournalThatCannotBeWrittenSendsNothing) {
  change.journal = folder.File("a-folder");
  // A directory at the journal's path makes opening it for writing fail, whatever rights the test
  // runs with. That nothing at all was written to the port shows that the journal is tried before
  // the first frame of any kind.
  std::filesystem::create_directory(change.journal);
  EXPECT_EQ(Set({{Cell{0x2, 0x05}, 0x00}}), ExitPort);
  EXPECT_NE(err.str().find("the journal cannot be written"), std::string::npos) << err.str();
  EXPECT_TRUE(port.WrittenBytes().empty());
}

TEST_F(CliChangeTest, ACursorMovedDuringTheChangeStopsItWithTheWindowsMessage) {
  int data_commands = 0;
  on_frame = [&](std::uint16_t word) {
    // The cursor jumps as the third step goes out, so only two steps have been read back at 2:05.
    // If the planted byte were $40, the Failed entry would hold $3E.
    if ((word == CmdDataUp || word == CmdDataDown) && ++data_commands == 3) {
      adapter.model().set_cursor(0x2, 0x07);
    }
  };
  EXPECT_EQ(Set({{Cell{0x2, 0x05}, 0x00}, {Cell{0x2, 0x09}, 0x00}}), ExitMismatch);
  EXPECT_NE(err.str().find(std::string("2:05: ") + PositionMismatchMessage), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("changed: none; not changed: 2:05, 2:09"), std::string::npos) << err.str();
  const auto entries = JournalLines();
  // There is one pair of entries for two named cells: 2:09 is not even announced once 2:05 has
  // failed.
  ASSERT_EQ(Events(entries), (std::vector<JournalEvent>{JournalEvent::Change, JournalEvent::Failed}));
  EXPECT_EQ(entries[1].new_value, static_cast<std::uint8_t>(Planted(0x2, 0x05) - 2))
      << "the byte last read back at the cell";
  EXPECT_EQ(adapter.model().memory(0x2, 0x09), Planted(0x2, 0x09)) << "the second cell is left alone";
}

TEST_F(CliChangeTest, AnAdapterFallingSilentMidChangeIsJournalledWithTheLastByteReadBack) {
  int data_commands = 0;
  on_frame = [&](std::uint16_t word) {
    // The fourth step meets an adapter that no longer answers, so the last byte read back is three
    // below the planted one: $40 would be journalled as $3D.
    if ((word == CmdDataUp || word == CmdDataDown) && ++data_commands == 4) {
      adapter.muted = true;
    }
  };
  EXPECT_EQ(Set({{Cell{0x2, 0x05}, 0x00}}), ExitPort);
  const std::uint8_t left = static_cast<std::uint8_t>(Planted(0x2, 0x05) - 3);
  EXPECT_NE(err.str().find("no answer from the adapter on " + Com1() + "; 2:05 last read back as " +
                           ByteToText(left)),
            std::string::npos)
      << err.str();
  const auto entries = JournalLines();
  ASSERT_EQ(Events(entries), (std::vector<JournalEvent>{JournalEvent::Change, JournalEvent::Failed}));
  EXPECT_EQ(entries[1].new_value, left);
  EXPECT_EQ(adapter.model().store_count(), 0u);
}

TEST_F(CliChangeTest, CtrlCBetweenTicksEndsTheChangeAfterTheTickAndNeverStores) {
  // The store is requested and agreed to in advance, so without the interruption it would go
  // ahead. That makes the store count of zero below meaningful.
  change.store = true;
  change.yes = true;
  int data_commands = 0;
  on_frame = [&](std::uint16_t word) {
    if ((word == CmdDataUp || word == CmdDataDown) && ++data_commands == 5) {
      platform::NoteInterruption(SIGINT);
    }
  };
  EXPECT_EQ(Set({{Cell{0x2, 0x05}, 0x00}}), ExitSignalBase + SIGINT);
  EXPECT_EQ(data_commands, 5) << "nothing more after the tick under way";
  // Five steps reached the cell but only four were read back. With a planted $40, the cell holds
  // $3B while the message and the journal give $3C.
  const std::uint8_t left = static_cast<std::uint8_t>(Planted(0x2, 0x05) - 5);
  EXPECT_EQ(adapter.model().memory(0x2, 0x05), left);
  // The last step went out in the tick under way; the byte read back before it is what the journal keeps.
  const auto read_back = static_cast<std::uint8_t>(left + 1);
  EXPECT_NE(err.str().find("interrupted: 2:05 last read back as " + ByteToText(read_back)), std::string::npos)
      << err.str();
  EXPECT_EQ(adapter.model().store_count(), 0u);
  const auto entries = JournalLines();
  ASSERT_EQ(Events(entries), (std::vector<JournalEvent>{JournalEvent::Change, JournalEvent::Failed}));
  EXPECT_EQ(entries[1].new_value, read_back);
}

// One way the store question can end: what is typed and whether the adapter goes silent, then the
// exit status, message, store count and journal events expected from it.
struct StoreCase {
  // Becomes part of the generated test's name, so it has to be unique and free of spaces and
  // punctuation.
  const char* name;
  std::string answer;  // typed at the terminal
  bool adapter_refuses;
  int status;
  const char* said;
  // Store commands found in the adapter's log. A store sent to the muted adapter does not appear
  // there, so the refused case expects zero although its journal has a Store entry.
  std::size_t stores;
  // Only the events that follow Change and Changed. The test puts those two in front, as they are
  // the same for each answer.
  std::vector<JournalEvent> store_events;

  // GoogleTest finds this function by argument-dependent lookup and prints the case's name in
  // place of its raw bytes.
  friend void PrintTo(const StoreCase& store_case, std::ostream* out) { *out << store_case.name; }
};

class CliStoreTest : public CliChangeTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(CliStoreTest, TheStoreFrameGoesOutOnlyAfterAYes) {
  const StoreCase& c = GetParam();
  AnswerAtTerminal(c.answer);
  change.store = true;
  if (c.adapter_refuses) {
    // The flag is set anew with each command frame, so the frames before the store are answered as
    // usual and the change itself succeeds. Only the store goes unanswered.
    on_frame = [&](std::uint16_t word) { adapter.muted = word == CmdStore; };
  }
  EXPECT_EQ(Set({{Cell{0x2, 0x01}, 0x00}}), c.status) << err.str();
  EXPECT_NE(err.str().find("Store the device's data in EEPROM? [y/N]"), std::string::npos);
  EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
  EXPECT_EQ(std::count_if(adapter.model().command_log().begin(), adapter.model().command_log().end(),
                          [](const sim::CommandRecord& r) { return r.word == CmdStore; }),
            static_cast<long>(c.stores));
  // The cell is changed and journalled whatever the answer is. Declining the store does not take
  // the change back, and it leaves no journal entry of its own.
  std::vector<JournalEvent> expected{JournalEvent::Change, JournalEvent::Changed};
  expected.insert(expected.end(), c.store_events.begin(), c.store_events.end());
  EXPECT_EQ(Events(JournalLines()), expected);
}

// Declining is not a failure, so "n" ends with ExitOk. Input that ends without an answer counts as
// no, in line with the capital N in the prompt. Only a store that was agreed to and then not
// confirmed gives ExitNotStored.
INSTANTIATE_TEST_SUITE_P(
    Answers, CliStoreTest,
    ::testing::Values(
        StoreCase{
            "Yes", "y\n", false, ExitOk, "Written to E2PROM", 1, {JournalEvent::Store, JournalEvent::Stored}},
        StoreCase{"No", "n\n", false, ExitOk, "Not written to E2PROM", 0, {}},
        StoreCase{"NothingTyped", "", false, ExitOk, "Not written to E2PROM", 0, {}},
        StoreCase{"Refused",
                  "yes\n",
                  true,
                  ExitNotStored,
                  "Write not confirmed",
                  0,
                  {JournalEvent::Store, JournalEvent::NotConfirmed}}),
    [](const ::testing::TestParamInfo<StoreCase>& store_case) { return std::string(store_case.param.name); });

TEST_F(CliChangeTest, WithoutATerminalAQuestionNeedsYesAndNothingIsSent) {
  change.store = true;  // standard input is no terminal in this fixture, and --yes is not given
  EXPECT_EQ(Set({{Cell{0x2, 0x01}, 0x00}}), ExitUsage);
  EXPECT_TRUE(port.WrittenBytes().empty());

  const std::string file = folder.File("page.hex");
  CellMap cells;
  cells.Set(Cell{0x2, 0x01}, 0x00);
  // The file is valid Intel HEX, so the refusal below comes from the missing yes and not from a
  // file that cannot be read.
  testing::WriteFile(file, FormatIntelHex(cells));
  EXPECT_EQ(RestoreCommand(link, change, file, false, console), ExitUsage);
  EXPECT_TRUE(port.WrittenBytes().empty());
}

TEST_F(CliChangeTest, RestoreOfADumpTakenBeforeThreeSetsGivesTheImageBack) {
  const std::string file = folder.File("before.hex");
  CellMap before;
  // The dump covers 4:00 to 4:1F, which includes the three cells set below. The plan lists only
  // the cells that differ from the file, so it has three lines and not thirty-two.
  for (int address = 0; address < 0x20; ++address) {
    const Cell cell{0x4, static_cast<std::uint8_t>(address)};
    before.Set(cell, adapter.model().memory(cell.page, cell.address));
  }
  testing::WriteFile(file, FormatIntelHex(before));
  const sim::Memory image = adapter.model().memory_image();
  ASSERT_EQ(Set({{Cell{0x4, 0x03}, 0x10}, {Cell{0x4, 0x11}, 0xEE}, {Cell{0x4, 0x1F}, 0x00}}), ExitOk)
      << err.str();
  // If the three bytes had matched the planted ones, a restore that does nothing would pass, so
  // the difference is asserted first.
  ASSERT_NE(adapter.model().memory_image(), image);

  out.str("");
  // Only data commands are compared, not all traffic: the dry run has to leave the cells as they
  // are, but it need not be silent on the port.
  const std::size_t data_commands_before = DataCommands();
  ASSERT_EQ(RestoreCommand(link, change, file, true, console), ExitOk) << err.str();
  EXPECT_EQ(DataCommands(), data_commands_before) << "a dry run sends no data command";
  const std::string plan = "4:03 $10 -> " + ByteToText(image[0x403]) + "\n4:11 $EE -> " +
                           ByteToText(image[0x411]) + "\n4:1F $00 -> " + ByteToText(image[0x41F]) + "\n";
  EXPECT_EQ(out.str(), plan);

  out.str("");
  change.yes = true;
  ASSERT_EQ(RestoreCommand(link, change, file, false, console), ExitOk) << err.str();
  EXPECT_EQ(adapter.model().memory_image(), image);
  // The real run prints the same plan and then a result line for each cell, so the plan is
  // compared with the start of the output only.
  EXPECT_EQ(out.str().substr(0, plan.size()), plan) << "the plan first";
  EXPECT_NE(out.str().find("4:1F $00 -> " + ByteToText(image[0x41F]) + " ok"), std::string::npos);
}

TEST_F(CliChangeTest, UndoReversesTheLastChangeAndRefusesACellChangedSince) {
  const std::uint8_t original = Planted(0x2, 0x20);
  ASSERT_EQ(Set({{Cell{0x2, 0x10}, 0x01}, {Cell{0x2, 0x20}, 0x02}}), ExitOk) << err.str();
  change.yes = true;
  ASSERT_EQ(UndoCommand(link, change, 1, console), ExitOk) << err.str();
  EXPECT_EQ(adapter.model().memory(0x2, 0x20), original);
  EXPECT_EQ(adapter.model().memory(0x2, 0x10), 0x01) << "only the last change";

  // Someone changes 2:10 after the tool did: the next undo would overwrite that, so it refuses.
  adapter.model().set_memory(0x2, 0x10, 0x77);
  const std::size_t data_commands = DataCommands();
  // The change to 2:20 has been undone already, so a count of 1 now reaches back to 2:10, whose
  // journal entry says $01. The byte held is compared with that entry before anything is sent.
  EXPECT_EQ(UndoCommand(link, change, 1, console), ExitDifferent);
  EXPECT_NE(err.str().find("2:10 holds $77, not $01 as the change left it"), std::string::npos) << err.str();
  EXPECT_EQ(DataCommands(), data_commands);
  EXPECT_EQ(adapter.model().memory(0x2, 0x10), 0x77);

  const auto events = Events(JournalLines());
  // Two undos were asked for but only one is journalled: the refused one stops before it announces
  // anything.
  EXPECT_EQ(std::count(events.begin(), events.end(), JournalEvent::Undo), 1);
}

TEST_F(CliChangeTest, AChangeStoppedByCtrlCIsUndoneFromWhereItStopped) {
  const std::uint8_t original = Planted(0x2, 0x05);
  int data_commands = 0;
  on_frame = [&](std::uint16_t word) {
    if ((word == CmdDataUp || word == CmdDataDown) && ++data_commands == 5) {
      platform::NoteInterruption(SIGINT);
    }
  };
  ASSERT_EQ(Set({{Cell{0x2, 0x05}, 0x00}}), ExitSignalBase + SIGINT);
  on_frame = nullptr;
  // The noted Ctrl-C is cleared, so that the undo starts as a fresh run of the tool would and is
  // not taken for interrupted.
  platform::ForgetInterruption();
  // The step sent in the interrupted tick arrived after the last read-back: the cell is one step further.
  ASSERT_EQ(adapter.model().memory(0x2, 0x05),
            static_cast<std::uint8_t>(JournalLines().back().new_value.value() - 1));

  change.yes = true;
  out.str("");
  // The undo has to accept a cell one step beyond the journal's last byte. With a planted $40, the
  // journal ends at $3C and the cell holds $3B, yet the undo brings it back to $40. A byte that
  // differs for another reason, as in the test before, is refused.
  ASSERT_EQ(UndoCommand(link, change, 1, console), ExitOk) << err.str();
  EXPECT_EQ(adapter.model().memory(0x2, 0x05), original);
  const std::string from = "undo 2:05 " + ByteToText(static_cast<std::uint8_t>(original - 5)) + " -> ";
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // output begins with the text.
  EXPECT_EQ(out.str().rfind(from, 0), 0u) << "from the byte the cell holds: " << out.str();
  EXPECT_EQ(UndoCommand(link, change, 1, console), ExitUsage) << "nothing left to undo";
}

TEST_F(CliChangeTest, UndoTakesOnlyChangesMadeOnTheDeviceInUse) {
  const std::uint8_t original = Planted(0x2, 0x20);
  ASSERT_EQ(Set({{Cell{0x2, 0x20}, 0x02}}), ExitOk) << err.str();
  {
    // Meanwhile another program changed a cell of the device on another adapter.
    Journal other(change.journal);
    // The block ends this journal's lifetime before the undo opens the same file. Its two entries
    // form a complete change and are the newest in the file, so an undo that ignored the device
    // would pick 2:30 first.
    other.SetDevice({"/dev/serial/by-id/usb-Other-port0", "/dev/ttyUSB5"});
    other.Record(JournalEvent::Change, Cell{0x2, 0x30}, 0x00, 0x09);
    other.Record(JournalEvent::Changed, Cell{0x2, 0x30}, 0x00, 0x09);
  }
  change.yes = true;
  ASSERT_EQ(UndoCommand(link, change, 1, console), ExitOk) << err.str();
  EXPECT_EQ(adapter.model().memory(0x2, 0x20), original) << "this device's own change, though not the last";

  const std::size_t data_commands = DataCommands();
  err.str("");
  // This device has no change left, but the journal still holds one made on the other device. The
  // result is therefore ExitDifferent with an explanation, where the test before, with nothing
  // left at all, gets ExitUsage.
  EXPECT_EQ(UndoCommand(link, change, 1, console), ExitDifferent);
  EXPECT_NE(err.str().find("holds 0 changes made on " + Com1().substr(std::string("COM1 = ").size()) +
                           " to undo, not 1; changes made on another device "
                           "(/dev/serial/by-id/usb-Other-port0) are never undone through this one"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(DataCommands(), data_commands);
}

}  // namespace
}  // namespace korvane::cli
