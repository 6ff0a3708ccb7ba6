// korvane-cli set: single cells changed as the window changes them, journalled, stored only when asked.
#include <algorithm>

#include "cli/change_run.h"
#include "cli/command_support.h"
#include "cli/exit_status.h"
#include "cli/yes_no_question.h"

namespace korvane::cli {

int SetCommand(const LinkOptions& link, const ChangeOptions& change,
               const std::vector<std::pair<Cell, std::uint8_t>>& values, Console& console) {
  std::vector<PlannedChange> changes;
  for (const auto& [cell, value] : values) {
    const auto same =
        std::find_if(changes.begin(), changes.end(), [&](const PlannedChange& c) { return c.cell == cell; });
    if (same != changes.end()) {
      if (same->value != value) {
        console.err << "korvane-cli: " << CellName(cell) << " is given two values\n";
        return ExitUsage;
      }
      continue;
    }
    changes.push_back(PlannedChange{cell, value, std::nullopt});
  }
  // In page and address order, as the cursor passes them.
  std::sort(changes.begin(), changes.end(),
            [](const PlannedChange& a, const PlannedChange& b) { return a.cell < b.cell; });
  if (change.store && !CanConfirm(change.yes, console)) {
    return RefuseUnasked("--store", console);
  }

  const std::unique_ptr<Journal> journal = OpenJournalOrExplain(change, console);
  if (!journal) {
    return ExitPort;
  }
  const LinkSession session(link.port);
  if (!OpenOrExplain(session, console)) {
    return ExitPort;
  }
  journal->SetDevice(session.Identity());
  TickRunner ticks;
  return ChangeAndStore(changes, change, *journal, ticks, session, console);
}

}  // namespace korvane::cli
