// The command line: each subcommand runs its own function, and a usage error runs none and is said in the
// program's words.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/memory_file.h"
#include "test_files.h"

namespace korvane::cli {
namespace {

using testing::FullMap;
using testing::TempFolder;
using testing::WriteFile;

struct Outcome {
  // Holds -1 until the run stores its status, so an outcome that was never filled in does not pass
  // for a success.
  int status = -1;
  std::string out;
  std::string err;
};

// As main() runs it.
Outcome RunCommandLine(std::vector<std::string> arguments, std::vector<std::string>* commands = nullptr) {
  // The program's name goes in front as argv[0]. This has to happen before the pointers are taken
  // below, since the insertion moves the strings and would leave earlier pointers dangling.
  arguments.insert(arguments.begin(), "korvane-cli");
  std::vector<const char*> argv;
  // The pointers lead into the strings of `arguments`, which is this function's own copy and
  // outlives the parsing.
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;
  Console console{out, err, false, &in, false};
  CLI::App app;
  CommandRun run(console);
  DescribeProgram(app);
  AddCommands(app, run);
  if (commands != nullptr) {
    // With a filter, CLI11 goes through the subcommands that are defined; without one it would
    // return those found by parsing, and nothing is parsed yet. The filter accepts each of them,
    // so the list is complete.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
      commands->push_back(command->get_name());
    }
  }
  Outcome outcome;
  // Not a recursion: the four arguments select the program's own RunCommandLine, which takes the
  // app and the prepared run.
  outcome.status = RunCommandLine(app, run, static_cast<int>(argv.size()), argv.data());
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// Each row's result can only come from the subcommand it names, and every subcommand has a row: none of them
// reaches a device.
TEST(CommandLineTest, EachSubcommandRunsItsOwnFunction) {
  const TempFolder folder;
  // The two dumps differ in the cell 2:F0, which is the line the compare row looks for; the row
  // for equal files gives a.hex twice.
  CellMap changed = FullMap();
  changed.Set(Cell{2, 0xF0}, 0x00);
  WriteFile(folder.File("a.hex"), FormatIntelHex(FullMap()));
  WriteFile(folder.File("b.hex"), FormatIntelHex(changed));
  const std::string missing = folder.File("missing.hex");
  // A path in the temporary folder where nothing is created, so opening it as a port fails on each
  // machine alike, whatever is plugged in.
  const std::string no_port = folder.File("no-port");
  const std::string journal = folder.File("journal.tsv");
  std::filesystem::create_directory(folder.File("a-folder"));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // a text standard output holds
    std::string err;  // a text standard error holds
  };
  // Where a row has two things wrong, its result shows which is looked at first. verify and
  // restore get both a missing file and a missing port, and have to end with the usage status and
  // name the file, so the file is read before the port is opened. read has valid cells and gets as
  // far as the port.
  const Case cases[] = {
      {{"ports", "--json"}, ExitOk, "\"schema\": \"korvane-ports/1\"", ""},
      {{"check", "--port", no_port}, ExitPort, "\u2717 the ", no_port},
      {{"compare", folder.File("a.hex"), folder.File("a.hex")}, ExitOk, "", ""},
      {{"compare", folder.File("a.hex"), folder.File("b.hex")}, ExitDifferent, "2:F0 $", ""},
      {{"journal", "--journal", missing}, ExitOk, "", "holds nothing yet"},
      {{"journal", "--journal", folder.File("a-folder")},
       ExitUsage,
       "",
       folder.File("a-folder") + " is a folder, not a journal file"},
      {{"verify", missing, "--port", no_port}, ExitUsage, "", missing + ": cannot be read"},
      {{"restore", missing, "--port", no_port}, ExitUsage, "", missing + ": cannot be read"},
      {{"dump", "--pages", "G", "--port", no_port}, ExitUsage, "", "--pages: "},
      {{"read", "2:00", "--port", no_port}, ExitPort, "", no_port},
      {{"set", "2:00=00", "--store", "--journal", journal, "--port", no_port},
       ExitUsage,
       "",
       "--store needs a yes"},
      {{"undo", "--last", "1000000", "--journal", journal, "--port", no_port},
       ExitUsage,
       "",
       "holds 0 changes to undo, not 1000000"},
  };
  // The help run is there for its side effect of filling in the names; its outcome is dropped.
  std::vector<std::string> commands;
  (void)RunCommandLine({"--help"}, &commands);
  // With no names the loop below would pass without checking a thing.
  ASSERT_FALSE(commands.empty());
  // The first argument of a row is its subcommand, so a subcommand added to the program without a
  // row here fails by name.
  for (const std::string& command : commands) {
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                            [&](const Case& c) { return c.arguments.front() == command; }))
        << command << " has no row";
  }
  for (const Case& c : cases) {
    // Each call builds a new app, run and set of streams, so no row sees options or output of the
    // row before.
    const Outcome outcome = RunCommandLine(c.arguments);
    const std::string& shown = c.arguments.front();
    EXPECT_EQ(outcome.status, c.status) << shown << ": " << outcome.err;
    EXPECT_NE(outcome.out.find(c.out), std::string::npos) << shown << ": " << outcome.out;
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << shown << ": " << outcome.err;
  }
}

// A usage error runs nothing and is one line: the program's prefix, the option or argument by its name, what
// it takes in its own terms, and the commands when none was named.
TEST(CommandLineTest, AUsageErrorIsSaidInTheProgramsWords) {
  struct Case {
    std::vector<std::string> arguments;
    std::string said;  // the line begins with it
  };
  // Values sit just past their limits: 10:00 asks for page 16 where F is the last, 2:F0=100 is
  // hexadecimal 256 where FF is the last, and a pace of 10 is under the least of 60. The same
  // option may have other limits elsewhere: undo refuses --last 0, while journal takes 0 or more.
  // A pace of 60 is in range, so restore and set refuse it for the option and not for the value.
  const Case cases[] = {
      {{},
       "korvane-cli: a command is needed: ports, check, read, dump, compare, verify, set, restore, undo or "
       "journal "
       "(korvane-cli --help says what each does)"},
      {{"frobnicate", "2:00"},
       "korvane-cli: no such command: frobnicate (the commands are ports, check, read, dump, compare, "
       "verify, "
       "set, restore, undo, journal)"},
      {{"--versio"},
       "korvane-cli: there is no option --versio before the command (only --help and --version)"},
      {{"read"},
       "korvane-cli: read needs cells: the cells, e.g. 2:F0 $3:$10 (korvane-cli read --help shows the "
       "usage)"},
      {{"compare", "a.hex"}, "korvane-cli: compare needs B: the second dump"},
      {{"compare", "a.hex", "b.hex", "c.hex"},
       "korvane-cli: compare takes A B and options; not expected: c.hex (korvane-cli compare --help"},
      {{"read", "10:00"}, "korvane-cli: not a cell: 10:00 (pages 0-F, addresses 00-FF; write page:address"},
      {{"set", "2:F0=100"},
       "korvane-cli: not a change: 2:F0=100 (pages 0-F, addresses 00-FF, values 00-FF; write "
       "page:address=value"},
      {{"undo", "--last", "0"}, "korvane-cli: --last must be a whole number of changes, 1 or more, not 0"},
      {{"undo", "--last", "-1"}, "korvane-cli: --last must be a whole number of changes, 1 or more, not -1"},
      {{"journal", "--last", "x"}, "korvane-cli: --last must be a whole number of lines, 0 or more, not x"},
      {{"read", "2:00", "--pace", "10"},
       "korvane-cli: --pace must be a whole number of milliseconds from 60 to 60000, not 10"},
      {{"dump", "--format", "xx"}, "korvane-cli: --format must be hex, bin or table, not xx"},
      {{"dump", "--pages", "2-1"}, "korvane-cli: --pages: "},
      {{"restore", "x.hex", "--pace", "60"},
       "korvane-cli: restore has no option --pace; --pace is an option of read, dump and verify, not of "
       "restore (korvane-cli restore --help shows the usage)"},
      {{"set", "2:F0=5B", "--pace", "60"},
       "korvane-cli: set has no option --pace; --pace is an option of read, dump and verify, not of set"},
      {{"dump", "--pags", "2"},
       "korvane-cli: dump has no option --pags; its options are --pages, -o/--output, --format, --port and "
       "--pace"},
      {{"compare", "a.hex", "b.hex", "--x=1"},
       "korvane-cli: compare has no option --x; it takes no option but --help"},
      {{"read", "2:00", "--port"}, "korvane-cli: --port needs a value: COM1 (the default) or COM2"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunCommandLine(c.arguments);
    // front() on an empty vector is undefined, and the first row has no arguments.
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(outcome.status, ExitUsage) << shown << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "") << shown;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of the line is left open.
    EXPECT_EQ(outcome.err.rfind(c.said, 0), 0u) << shown << ": " << outcome.err;
    // One line break means one line: neither a usage text nor a second message follows.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << shown << ": " << outcome.err;
  }
}

}  // namespace
}  // namespace korvane::cli
