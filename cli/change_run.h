#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/journal.h"
#include "cli/link_session.h"
#include "cli/tick_runner.h"

namespace korvane::cli {

// One change to make: the cell and the byte it is to hold; for an undo, the change it reverses.
struct PlannedChange {
  Cell cell;
  std::uint8_t value = 0;
  std::optional<UndoableChange> undoes;
};

// Makes the changes in the order given, each as the window's Go to and "Change Data" (see ChangeCell), and
// prints "2:F0 $5A -> $5B ok" for each. Stops at the first that does not complete, says why and which cell
// was left at which byte, and names the cells changed and those left. Returns the exit status: ExitOk when
// every change was made.
int ApplyChanges(const std::vector<PlannedChange>& changes, Journal& journal, TickRunner& ticks,
                 const LinkSession& session, Console& console);

// After changes were made: with `store`, asks "Store the device's data in EEPROM? [y/N]" (or takes --yes) and
// sends the one store frame, journalled, reporting the window's "Written to E2PROM" or "Write not
// confirmed"; without it, says on the last line that the changes are in the device's working memory only.
// Returns the exit status (ExitNotStored when the store was not confirmed).
int FinishWithStore(bool store, bool yes, Journal& journal, Console& console);

// ApplyChanges, then, only when every change was made, FinishWithStore. A journal that stops taking lines
// stops the command there (ExitPort), saying so.
int ChangeAndStore(const std::vector<PlannedChange>& changes, const ChangeOptions& change, Journal& journal,
                   TickRunner& ticks, const LinkSession& session, Console& console);

}  // namespace korvane::cli
