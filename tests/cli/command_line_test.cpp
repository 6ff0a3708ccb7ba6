// The command line's dispatch: each subcommand runs its own function, and a command line that names none is
// a usage error rather than some other command.
#include "cli/command_line.h"

#include <gtest/gtest.h>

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
  int status = -1;
  std::string out;
  std::string err;
};

Outcome RunCommandLine(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "korvane-cli");
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;
  Console console{out, err, false, &in, false};
  CommandLine command_line(console);
  Outcome outcome;
  outcome.status = command_line.Run(static_cast<int>(argv.size()), argv.data());
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

TEST(CommandLineTest, EverySubcommandHasAFunctionOfItsOwn) {
  std::ostringstream sink;
  Console console{sink, sink, false, nullptr, false};
  CommandLine command_line(console);
  const std::vector<const CLI::App*> dispatched = command_line.Dispatched();
  for (const CLI::App* subcommand :
       command_line.app().get_subcommands([](const CLI::App*) { return true; })) {
    EXPECT_EQ(std::count(dispatched.begin(), dispatched.end(), subcommand), 1) << subcommand->get_name();
  }
}

// Each row's result can only come from the subcommand it names: none of them opens a port.
TEST(CommandLineTest, EachSubcommandRunsItsOwnFunction) {
  const TempFolder folder;
  CellMap changed = FullMap();
  changed.Set(Cell{2, 0xF0}, 0x00);
  WriteFile(folder.File("a.hex"), FormatIntelHex(FullMap()));
  WriteFile(folder.File("b.hex"), FormatIntelHex(changed));
  const std::string missing = folder.File("missing.hex");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // a text standard output holds
    std::string err;  // a text standard error holds
  };
  const Case cases[] = {
      {{"compare", folder.File("a.hex"), folder.File("a.hex")}, ExitOk, "", ""},
      {{"compare", folder.File("a.hex"), folder.File("b.hex")}, ExitDifferent, "2:F0 $", ""},
      {{"journal", "--journal", missing}, ExitOk, "", ""},
      {{"verify", missing, "--port", folder.File("no-port")}, ExitUsage, "", missing + ": cannot be read"},
      {{"restore", missing, "--port", folder.File("no-port")}, ExitUsage, "", missing + ": cannot be read"},
      {{"dump", "--pages", "G", "--port", folder.File("no-port")}, ExitUsage, "", "--pages"},
      {{"frobnicate"},
       ExitUsage,
       "",
       "no such command: frobnicate (the commands are read, dump, compare, verify, set, restore, undo, "
       "journal)"},
      {{}, ExitUsage, "", "subcommand"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunCommandLine(c.arguments);
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(outcome.status, c.status) << shown << ": " << outcome.err;
    EXPECT_NE(outcome.out.find(c.out), std::string::npos) << shown << ": " << outcome.out;
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << shown << ": " << outcome.err;
  }
}

}  // namespace
}  // namespace korvane::cli
