// The subcommands on the fake port, with the simulated adapter's device model in process and a virtual
// clock: whole dumps in no real time, and faults placed exactly.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "link/protocol.h"
#include "platform/console/interruption.h"
#include "platform/serial/port_naming.h"
#include "platform/text/text_conversion.h"
#include "tests/cli/cli_fixture.h"

#ifndef _WIN32
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvane::cli {
namespace {

// Two neighbouring pages in one dump make the tool cross a page boundary, so a page change that is
// lost or repeated shows as missing cells or as the other page's bytes.
TEST_F(CliCommandTest, ADumpOfTwoPagesHoldsTheDevicesBytesAndNoDataCommandGoesOut) {
  const std::string file = folder.File("two-pages.hex");
  ASSERT_EQ(Dump({{0x2, 0x3}, file, std::nullopt}), ExitOk) << err.str();

  const CellMap dumped = ReadMemoryFile(file);
  ASSERT_EQ(dumped.Count(), 512u);
  // The planted byte is page * 37 + address * 11 + 5, cut to eight bits. As 11 is odd, the 256
  // addresses of a page get 256 different bytes, so a cell read one address off cannot match by
  // chance.
  for (const Cell cell : dumped.Cells()) {
    ASSERT_TRUE(cell.page == 0x2 || cell.page == 0x3);
    EXPECT_EQ(*dumped.Get(cell), Planted(cell.page, cell.address)) << CellName(cell);
  }
  for (const auto& record : adapter.model().command_log()) {
    EXPECT_TRUE(record.word == CmdStart || record.word == CmdPageUp || record.word == CmdPageDown ||
                record.word == CmdAddrUp || record.word == CmdAddrDown)
        << std::hex << record.word;
  }
  // Not on a terminal: one line a page.
  EXPECT_NE(err.str().find("page 2: 256 of 256 cells read\n"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("page 3: 256 of 256 cells read\n"), std::string::npos) << err.str();
}

TEST_F(CliCommandTest, ATableOnStandardOutputShowsEveryLineOfThePage) {
  ASSERT_EQ(Dump({{0x2}, "", std::nullopt}), ExitOk) << err.str();
  std::istringstream lines(out.str());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
  }
  // 256 cells on 16 lines is 16 cells a line, with no room for a heading. The first row starts
  // with the planted bytes: 2 * 37 + 5 = 79 = 4F, then 11 more each time, 5A and 65.
  EXPECT_EQ(count, 16);
  EXPECT_EQ(out.str().rfind("2:00  4F 5A 65", 0), 0u) << out.str().substr(0, 60);
}

TEST_F(CliCommandTest, AnAdapterSilentFromTheStartStopsTheCommandAfterFourTicks) {
  // Muted before the first byte, so not one cell is read: the dump's first cell is the one named
  // as not read, and the file is still written.
  adapter.muted = true;
  const std::string file = folder.File("nothing.hex");
  EXPECT_EQ(Dump({{0x2}, file, std::nullopt}), ExitPort);
  EXPECT_NE(
      err.str().find("korvane-cli: no answer from the adapter on " + Com1() + "; the first not read is 2:00"),
      std::string::npos)
      << err.str();
  EXPECT_EQ(ReadMemoryFile(file).Count(), 0u) << "an empty dump is still a valid file";
}

TEST_F(CliCommandTest, AnAdapterThatFallsSilentMidwayKeepsWhatWasRead) {
  on_byte = [&](std::uint8_t) {
    // Two data queries a cell: the adapter falls silent about a hundred cells in.
    if (adapter.model().data_queries() >= 200) {
      adapter.muted = true;
    }
  };
  const std::string file = folder.File("partial.hex");
  EXPECT_EQ(Dump({{0x2}, file, std::nullopt}), ExitPort);
  const CellMap dumped = ReadMemoryFile(file);
  EXPECT_GT(dumped.Count(), 50u);
  EXPECT_LT(dumped.Count(), 256u);
  for (const Cell cell : dumped.Cells()) {
    EXPECT_EQ(*dumped.Get(cell), Planted(cell.page, cell.address));
  }
  // Cells are read upwards from address 00, so a count of n means 00 to n - 1 are in and n is the
  // first missing: with 100 cells it is 2:64. The count must be below 256, which the cast would
  // wrap to 00.
  const Cell first_missing{0x2, static_cast<std::uint8_t>(dumped.Count())};
  EXPECT_FALSE(dumped.Has(first_missing));
  EXPECT_NE(err.str().find("the first not read is " + CellName(first_missing)), std::string::npos)
      << err.str();
}

TEST_F(CliCommandTest, AnAdapterUnpluggedMidwayStopsAtOnceSaysSoAndKeepsWhatWasRead) {
  on_byte = [&](std::uint8_t) {
    if (adapter.model().data_queries() >= 200) {
      // A different fault from silence: the port itself goes away, and the message has to say "was
      // unplugged" instead of "no answer", though the exit status is the same.
      port.Unplug();
    }
  };
  const std::string file = folder.File("unplugged.hex");
  const int status = Dump({{0x2}, file, std::nullopt});
  EXPECT_EQ(status, ExitPort);
  EXPECT_FALSE(port.port_held) << "the link closed the port at once";
  const CellMap dumped = ReadMemoryFile(file);
  EXPECT_GT(dumped.Count(), 50u);
  for (const Cell cell : dumped.Cells()) {
    EXPECT_EQ(*dumped.Get(cell), Planted(cell.page, cell.address));
  }
  const Cell first_missing{0x2, static_cast<std::uint8_t>(dumped.Count())};
  EXPECT_NE(err.str().find("korvane-cli: the adapter on " + Com1() +
                           " was unplugged; the first not read is " + CellName(first_missing)),
            std::string::npos)
      << err.str();
}

// Ctrl-C noted at a given byte of the wire: during a query (inside an exchange) or once a step's
// acknowledgement has gone out (between exchanges).
struct InterruptCase {
  const char* name;
  // Asked about a byte after the model has handled it; the first true answer once the dump is
  // under way is the moment of the Ctrl-C.
  std::function<bool(std::uint8_t byte, const sim::AdapterModel&)> at;

  // googletest prints a parameter through PrintTo; without it a failure would show the raw bytes
  // of the struct.
  friend void PrintTo(const InterruptCase& moment, std::ostream* out) { *out << moment.name; }
};

class CliInterruptTest : public CliCommandTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(CliInterruptTest, EndsAfterTheExchangeAndWritesWhatWasRead) {
  int seen = 0;
  on_byte = [&](std::uint8_t byte) {
    // The order matters: more than 30 commands are logged first, so that some cells are in, then
    // the case's own byte has to come, and ++seen is reached only when both hold. The interruption
    // is thus noted once, however often that byte returns.
    if (adapter.model().command_log().size() > 30 && GetParam().at(byte, adapter.model()) && ++seen == 1) {
      platform::NoteInterruption(SIGINT);
    }
  };
  const std::string file = folder.File("interrupted.hex");
  EXPECT_EQ(Dump({{0x2}, file, std::nullopt}), ExitSignalBase + SIGINT);
  // The interruption may fall inside an exchange, yet the bytes written must still form whole
  // four-byte commands, and the model must have abandoned none.
  ExpectOnlyWholeFrames();
  const CellMap dumped = ReadMemoryFile(file);
  EXPECT_GT(dumped.Count(), 0u);
  EXPECT_LT(dumped.Count(), 256u);
  for (const Cell cell : dumped.Cells()) {
    EXPECT_EQ(*dumped.Get(cell), Planted(cell.page, cell.address));
  }
  // The file, the count and the named cell have to agree: with 40 cells in the file, the message
  // says 40 of 256 and names 2:28.
  const Cell first_missing{0x2, static_cast<std::uint8_t>(dumped.Count())};
  EXPECT_NE(err.str().find("korvane-cli: interrupted: " + std::to_string(dumped.Count()) +
                           " of 256 cells read; the first not read is " + CellName(first_missing)),
            std::string::npos)
      << err.str();
}

// The second moment is recognised by value: a command's check byte is the XOR of the three bytes
// before it, here 0xE1 ^ 0xFF ^ 0x38 = 0x26.
INSTANTIATE_TEST_SUITE_P(Moments, CliInterruptTest,
                         ::testing::Values(InterruptCase{"InsideAQuery",
                                                         [](std::uint8_t byte, const sim::AdapterModel&) {
                                                           return byte == QueryData;
                                                         }},
                                           InterruptCase{"AfterAStep",
                                                         [](std::uint8_t byte, const sim::AdapterModel&) {
                                                           // The check byte of an address step: the tick's
                                                           // last byte out.
                                                           return byte == static_cast<std::uint8_t>(
                                                                              0xE1 ^ 0xFF ^ 0x38);
                                                         }}),
                         [](const ::testing::TestParamInfo<InterruptCase>& moment) {
                           // This becomes part of the test's name, so googletest needs it unique
                           // and free of spaces and punctuation.
                           return std::string(moment.param.name);
                         });

// A dump that stops before every cell is read, to a backup that is there already: the backup stays byte for
// byte, the cells read go to a new file beside it, and standard error names that file.
enum class EarlyStop { SilentFromTheStart, SilentMidway, Unplugged, Interrupted };

struct EarlyStopCase {
  const char* name;
  EarlyStop stop;
  int status;

  friend void PrintTo(const EarlyStopCase& c, std::ostream* out) { *out << c.name; }
};

class CliEarlyStopTest : public CliCommandTest, public ::testing::WithParamInterface<EarlyStopCase> {};

TEST_P(CliEarlyStopTest, AnExistingBackupStaysAsItWasAndThePartialReadingGoesBesideIt) {
  const std::string file = folder.File("backup.hex");
  const std::string backup = FormatIntelHex(testing::FullMap());
  testing::WriteFile(file, backup);
  on_byte = [&](std::uint8_t byte) {
    // The case that is silent from the start needs nothing here. The others wait for 200 data
    // queries, about 100 cells, so that their partial file has something in it.
    if (GetParam().stop == EarlyStop::SilentFromTheStart || adapter.model().data_queries() < 200) {
      return;
    }
    if (GetParam().stop == EarlyStop::SilentMidway) {
      adapter.muted = true;
    } else if (GetParam().stop == EarlyStop::Unplugged) {
      port.Unplug();
    } else if (byte == QueryData) {
      platform::NoteInterruption(SIGINT);
    }
  };
  // Set before the dump and not in on_byte: the adapter handles each byte before on_byte runs, so
  // muting it there would come too late for the first one.
  adapter.muted = GetParam().stop == EarlyStop::SilentFromTheStart;

  EXPECT_EQ(Dump({{0x2}, file, std::nullopt}), GetParam().status) << err.str();
  EXPECT_EQ(testing::ReadFile(file), backup);
  const std::string partial = folder.File("backup.partial-1.hex");
  // The exact list also shows that no temporary file stays behind.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"backup.hex", "backup.partial-1.hex"}));
  const CellMap dumped = ReadMemoryFile(partial);
  // There is no lower bound, because a silent adapter gives 0 cells; the partial file is written
  // even then, and the message speaks of the 0 cells read.
  EXPECT_LT(dumped.Count(), 256u);
  for (const Cell cell : dumped.Cells()) {
    EXPECT_EQ(*dumped.Get(cell), Planted(cell.page, cell.address));
  }
  EXPECT_NE(err.str().find("korvane-cli: not every cell was read, so " + file + " was kept as it was; the " +
                           std::to_string(dumped.Count()) + " cells read were written to " + partial + "\n"),
            std::string::npos)
      << err.str();
}

INSTANTIATE_TEST_SUITE_P(
    Stops, CliEarlyStopTest,
    ::testing::Values(EarlyStopCase{"SilentFromTheStart", EarlyStop::SilentFromTheStart, ExitPort},
                      EarlyStopCase{"SilentMidway", EarlyStop::SilentMidway, ExitPort},
                      EarlyStopCase{"Unplugged", EarlyStop::Unplugged, ExitPort},
                      EarlyStopCase{"Interrupted", EarlyStop::Interrupted, ExitSignalBase + SIGINT}),
    [](const ::testing::TestParamInfo<EarlyStopCase>& c) { return std::string(c.param.name); });

TEST_F(CliCommandTest, ACompleteDumpReplacesAnExistingBackupAndLeavesNothingBeside) {
  const std::string file = folder.File("backup.hex");
  // The old text is not Intel HEX, so replacing it cannot depend on reading it first.
  testing::WriteFile(file, "an older backup\n");
  ASSERT_EQ(Dump({{0x2}, file, std::nullopt}), ExitOk) << err.str();
  EXPECT_EQ(ReadMemoryFile(file).Count(), 256u);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"backup.hex"});
  EXPECT_NE(err.str().find("korvane-cli: 256 cells written to " + file + "\n"), std::string::npos)
      << err.str();
}

#ifndef _WIN32
// A FIFO nobody writes to and a terminal nobody types on, given where a dump is read: refused with exit
// status 2 before the port opens, so nothing reaches the adapter, and nothing waits on them.
TEST_F(CliCommandTest, AFifoOrADeviceGivenAsADumpIsRefusedBeforeThePortOpens) {
  // Named like a dump, so the refusal has to come from the kind of file and not from its name.
  const std::string fifo = folder.File("backup.hex");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  // ttyname returns a buffer that a later call may overwrite, so the name is copied into a string
  // at once.
  const std::string terminal_name = ttyname(terminal);
  const std::string dump = folder.File("dump.hex");
  // A readable dump for the other side of each comparison, so that a refusal can come only from
  // the FIFO or the terminal.
  testing::WriteFile(dump, FormatIntelHex(testing::MapOf({{{0x2, 0x00}, 0x01}})));
  const ChangeOptions change{folder.File("journal.tsv"), false, true};
  struct Input {
    std::string path;
    const char* reason;
  };
  const Input inputs[] = {
      {fifo, "it is a FIFO, not a regular file"},
      {terminal_name, "it is a character device, not a regular file"},
  };
  struct Command {
    const char* name;
    std::function<int(const std::string&)> run;
  };
  // compare is listed once for each side, as a check of the first path alone would leave the
  // second one to be opened and waited on.
  const Command commands[] = {
      {"verify", [&](const std::string& path) { return VerifyCommand(link, path, console); }},
      {"restore",
       [&](const std::string& path) { return RestoreCommand(link, change, path, false, console); }},
      {"restore --dry-run",
       [&](const std::string& path) { return RestoreCommand(link, change, path, true, console); }},
      {"compare, first", [&](const std::string& path) { return CompareCommand(path, dump, console); }},
      {"compare, second", [&](const std::string& path) { return CompareCommand(dump, path, console); }},
  };
  for (const Input& input : inputs) {
    for (const Command& command : commands) {
      // The message is compared whole, so the text of the run before has to go first.
      err.str("");
      EXPECT_EQ(command.run(input.path), ExitUsage) << command.name << " " << input.path;
      EXPECT_EQ(err.str(), "korvane-cli: " + input.path + ": cannot be read (" + input.reason + ")\n")
          << command.name;
    }
  }
  EXPECT_TRUE(port.WrittenBytes().empty());
  EXPECT_FALSE(std::filesystem::exists(change.journal));
  // Both ends stay open while the commands run, because closing the controller would take the
  // terminal's device name away.
  close(terminal);
  close(controller);
}
#endif

TEST_F(CliCommandTest, ReadPrintsEachCellInTheOrderGivenAfterItsGoTo) {
  // The higher page comes first, so output sorted by cell would fail. The bytes are 3 * 37 + 16 *
  // 11 + 5 = 292, cut to $24, and 2 * 37 + 240 * 11 + 5 = 2719, cut to $9F.
  ASSERT_EQ(ReadCommand(link, {Cell{0x3, 0x10}, Cell{0x2, 0xF0}}, console), ExitOk) << err.str();
  EXPECT_EQ(out.str(),
            "3:10 " + ByteToText(Planted(0x3, 0x10)) + "\n2:F0 " + ByteToText(Planted(0x2, 0xF0)) + "\n");
  int starts = 0;
  for (const auto& record : adapter.model().command_log()) {
    starts += record.word == CmdStart ? 1 : 0;
  }
  EXPECT_EQ(starts, 2) << "one Go to for each cell";
}

TEST_F(CliCommandTest, VerifyNamesTheCellsThatDifferFileFirst) {
  CellMap expected;
  for (int address = 0x10; address < 0x20; ++address) {
    const Cell cell{0x5, static_cast<std::uint8_t>(address)};
    expected.Set(cell, Planted(cell.page, cell.address));
  }
  // One byte of the file is made wrong. The device holds 5 * 37 + 19 * 11 + 5 = 399, cut to $8F,
  // so the line reads 5:13 $00 -> $8F. The file holds 16 cells, and the count shows that those are
  // verified and not the whole page.
  expected.Set(Cell{0x5, 0x13}, 0x00);
  const std::string file = folder.File("expected.hex");
  testing::WriteFile(file, FormatIntelHex(expected));

  EXPECT_EQ(VerifyCommand(link, file, console), ExitDifferent) << err.str();
  EXPECT_EQ(out.str(), "5:13 $00 -> " + ByteToText(Planted(0x5, 0x13)) + "\n");
  EXPECT_NE(err.str().find("16 cells verified, 1 differs"), std::string::npos) << err.str();

  expected.Set(Cell{0x5, 0x13}, Planted(0x5, 0x13));
  testing::WriteFile(file, FormatIntelHex(expected));
  out.str("");
  EXPECT_EQ(VerifyCommand(link, file, console), ExitOk) << err.str();
  EXPECT_EQ(out.str(), "");
}

TEST_F(CliCommandTest, APortThatDoesNotOpenIsExplainedAndNothingIsSent) {
  port.unavailable_ports = {"/dev/ttyUSB7"};
  // Given as a path and not as COM1, so the message names the path with no item before it.
  link.port = "/dev/ttyUSB7";
  EXPECT_EQ(Dump({{0x2}, folder.File("x.hex"), std::nullopt}), ExitPort);
  EXPECT_EQ(err.str(),
            "korvane-cli: /dev/ttyUSB7: no such device; plug the adapter in, or name its device\n");
  EXPECT_TRUE(port.WrittenBytes().empty());
  EXPECT_FALSE(std::filesystem::exists(folder.File("x.hex"))) << "no file for a dump that never began";
}

TEST_F(CliCommandTest, ABinaryIsWrittenOnlyForAllPages) {
  EXPECT_EQ(Dump({{0x2}, folder.File("part.bin"), FileFormat::Bin}), ExitUsage);
  EXPECT_TRUE(port.WrittenBytes().empty());
}

TEST_F(CliCommandTest, CompareTellsEqualDifferentAndUnreadableFilesApart) {
  CellMap a;
  a.Set(Cell{0x2, 0xF0}, 0x5A);
  CellMap b = a;
  const std::string left = folder.File("a.hex");
  const std::string right = folder.File("b.hex");
  testing::WriteFile(left, FormatIntelHex(a));
  testing::WriteFile(right, FormatIntelHex(b));
  EXPECT_EQ(CompareCommand(left, right, console), ExitOk);
  EXPECT_EQ(out.str(), "");

  // Standard output is still empty after the equal comparison, so the next text can be compared
  // whole without a reset.
  b.Set(Cell{0x2, 0xF0}, 0x5B);
  testing::WriteFile(right, FormatIntelHex(b));
  EXPECT_EQ(CompareCommand(left, right, console), ExitDifferent);
  EXPECT_EQ(out.str(), "2:F0 $5A -> $5B\n");

  // An unreadable file gets a status of its own, so a caller does not take it for a difference.
  EXPECT_EQ(CompareCommand(left, folder.File("missing.hex"), console), ExitUsage);
  EXPECT_NE(err.str().find("missing.hex"), std::string::npos);
}

}  // namespace
}  // namespace korvane::cli
