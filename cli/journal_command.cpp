// korvane-cli journal: what was changed, stored and undone, as the journal keeps it.

#include <memory>

#include "cli/command_line.h"
#include "cli/command_options.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/journal.h"

namespace korvane::cli {

// An unreadable journal ends with ExitUsage before anything is printed. Otherwise entries go to
// console.out and the remarks about them to console.err, so piped output holds journal lines
// alone.
int JournalCommand(const std::string& journal, std::optional<std::size_t> last, Console& console) {
  std::string path;
  const std::optional<JournalContents> read = ReadJournalOrExplain(journal, path, console);
  if (!read) {
    return ExitUsage;
  }
  const JournalContents& contents = *read;
  const std::vector<JournalEntry>& entries = contents.entries;
  // With 10 entries, a `last` of 3 starts at index 7; 0 starts at 10 and prints no entry; 10 or
  // more starts at 0 and prints them all.
  const std::size_t first = last && *last < entries.size() ? entries.size() - *last : 0;
  for (std::size_t i = first; i < entries.size(); ++i) {
    console.out << FormatJournalLine(entries[i]) << "\n";
  }
  // Flushed first so that the remarks on standard error come after the entries when both streams
  // share a terminal.
  console.out.flush();
  if (!contents.unreadable_lines.empty()) {
    console.err << "korvane-cli: " << DescribeUnreadableLines(path, contents.unreadable_lines) << "\n";
  }
  if (entries.empty()) {
    console.err << "korvane-cli: the journal " << path << " holds nothing yet\n";
  }
  return ExitOk;
}

void AddJournalCommand(CLI::App& app, CommandRun& run) {
  struct Options {
    std::string journal;
    std::optional<std::size_t> last;
  };
  // Shared with the callback, which runs during parsing, after this function has returned; a local
  // struct would be gone by then.
  const auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand("journal", "Print the journal of changes, stores and undos");
  command->add_option("--last", options->last, "only the last N lines")
      ->check(WholeNumberFrom("--last", 0, "lines"));
  command->add_option("--journal", options->journal, "the journal file");
  command->callback(
      [&run, options] { run.Finish(JournalCommand(options->journal, options->last, run.console())); });
}

}  // namespace korvane::cli
