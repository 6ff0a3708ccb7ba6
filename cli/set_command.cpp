// korvane-cli set: single cells changed as the window changes them, journalled, stored only when asked.
#include <algorithm>

#include "cli/change_run.h"
#include "cli/exit_status.h"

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
  ChangeSession session(link, change, change.store ? "--store" : nullptr, true, console);
  if (session.status() != ExitOk) {
    return session.status();
  }
  return session.ChangeAndStore(changes);
}

}  // namespace korvane::cli
