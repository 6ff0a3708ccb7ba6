// korvane-cli journal: what was changed, stored and undone, as the journal keeps it.

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/journal.h"

namespace korvane::cli {

int JournalCommand(const std::string& journal, std::optional<std::size_t> last, Console& console) {
  const std::string path = journal.empty() ? DefaultJournalPath() : journal;
  JournalContents contents;
  try {
    contents = ReadJournal(path);
  } catch (const JournalError& error) {
    console.err << "korvane-cli: " << error.what() << "\n";
    return ExitUsage;
  }
  const std::vector<JournalEntry>& entries = contents.entries;
  const std::size_t first = last && *last < entries.size() ? entries.size() - *last : 0;
  for (std::size_t i = first; i < entries.size(); ++i) {
    console.out << FormatJournalLine(entries[i]) << "\n";
  }
  console.out.flush();
  if (!contents.unreadable_lines.empty()) {
    console.err << "korvane-cli: " << DescribeUnreadableLines(path, contents.unreadable_lines) << "\n";
  }
  if (entries.empty()) {
    console.err << "korvane-cli: the journal " << path << " holds nothing yet\n";
  }
  return ExitOk;
}

}  // namespace korvane::cli
