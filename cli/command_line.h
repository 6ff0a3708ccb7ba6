#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>

#include "cli/console.h"
#include "link/wire_trace.h"

namespace korvane::cli {

// What every subcommand's callback is given: where it writes, and where it leaves the program's exit status.
class CommandRun {
 public:
  explicit CommandRun(Console& console) : console_(console) {}
  CommandRun(const CommandRun&) = delete;
  CommandRun& operator=(const CommandRun&) = delete;

  Console& console() { return console_; }

  // Runs a command that talks to the adapter: the trace of the traffic (when KORVANE_TRACE asks for it) is
  // opened and the interruptions caught before it runs, and kept until the program ends. Its exit status.
  int OnDevice(const std::function<int()>& command);

  // The subcommand's exit status.
  void Finish(int status) { status_ = status; }
  // Nothing until a subcommand has finished.
  std::optional<int> status() const { return status_; }

 private:
  Console& console_;
  std::optional<int> status_;
  std::optional<WireTraceFromEnvironment> trace_;
};

// The program's description, --version, the exit statuses in the help's footer, and a subcommand required.
void DescribeProgram(CLI::App& app);

// Every subcommand, each registered by its own file (read_command.cpp, ...) with its options and callback.
void AddPortsCommand(CLI::App& app, CommandRun& run);
void AddCheckCommand(CLI::App& app, CommandRun& run);
void AddReadCommand(CLI::App& app, CommandRun& run);
void AddDumpCommand(CLI::App& app, CommandRun& run);
void AddCompareCommand(CLI::App& app, CommandRun& run);
void AddVerifyCommand(CLI::App& app, CommandRun& run);
void AddSetCommand(CLI::App& app, CommandRun& run);
void AddRestoreCommand(CLI::App& app, CommandRun& run);
void AddUndoCommand(CLI::App& app, CommandRun& run);
void AddJournalCommand(CLI::App& app, CommandRun& run);

// All of them, in the order --help lists them.
void AddCommands(CLI::App& app, CommandRun& run);

// Parses `argc`/`argv` and runs the subcommand given; the program's exit status. A usage error is said on
// standard error in the program's words (the option named, what it takes, the commands when none was given)
// and is ExitUsage; it never runs a subcommand.
int RunCommandLine(CLI::App& app, CommandRun& run, int argc, const char* const* argv);

}  // namespace korvane::cli
