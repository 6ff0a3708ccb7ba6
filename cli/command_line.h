#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "link/wire_trace.h"

namespace korvane::cli {

// korvane-cli's command line: the subcommands, their options, and the one function each subcommand runs.
class CommandLine {
 public:
  explicit CommandLine(Console& console);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Parses `argc`/`argv` and runs the subcommand given; the program's exit status. A usage error, or a
  // subcommand without a function of its own, is ExitUsage: it never runs another subcommand.
  int Run(int argc, const char* const* argv);

  // After a parse: the function of the subcommand given; nothing when it has none.
  std::function<int()> Chosen() const;

  CLI::App& app() { return app_; }
  // The subcommands that have a function of their own.
  std::vector<const CLI::App*> Dispatched() const;

 private:
  // Wraps a command that talks to the adapter: the trace of the traffic (when asked for) is opened and the
  // interruptions caught before it runs, and kept until the program ends.
  std::function<int()> OnDevice(std::function<int()> command);

  Console& console_;
  CLI::App app_;
  std::vector<std::pair<const CLI::App*, std::function<int()>>> commands_;
  std::optional<WireTraceFromEnvironment> trace_;

  LinkOptions link_;
  std::vector<std::string> cell_texts_;
  DumpOptions dump_;
  std::string pages_text_ = "0-F";
  std::string format_text_;
  std::string left_;
  std::string right_;
  std::string verify_file_;
  ChangeOptions change_;
  std::vector<std::string> change_texts_;
  std::string restore_file_;
  bool dry_run_ = false;
  std::size_t undo_last_ = 1;
  std::optional<std::size_t> journal_last_;
};

}  // namespace korvane::cli
