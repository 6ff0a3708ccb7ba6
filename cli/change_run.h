#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

// How a run of changes ended: the exit status (ExitOk when every cell holds its byte) and how many cells were
// changed; a cell that held its byte already is not counted.
struct ChangesMade {
  int status = 0;
  std::size_t changed = 0;
};

// Makes the changes in the order given, each as the window's Go to and "Change Data" (see ChangeCell), and
// prints "2:F0 $5A -> $5B ok" for each, or "2:F0 already $5B, nothing to do" for a cell that held the byte.
// Stops at the first that does not complete, says why and which cell was left at which byte, and names the
// cells changed and those left.
ChangesMade ApplyChanges(const std::vector<PlannedChange>& changes, Journal& journal, TickRunner& ticks,
                         const LinkSession& session, Console& console);

// After changes were made: with `store`, asks "Store the device's data in EEPROM? [y/N]" (or takes --yes) and
// sends the one store frame, journalled, reporting the window's "Written to E2PROM" or "Write not
// confirmed"; without it, says on the last line that the changes are in the device's working memory only.
// Returns the exit status (ExitNotStored when the store was not confirmed).
int FinishWithStore(bool store, bool yes, Journal& journal, Console& console);

// The opening shared by set, restore and undo, in this order, so that nothing is sent that could not be
// journalled or asked about: a question that will need a yes must be one that can be asked (`asking` names
// what asks it, "restore"; nullptr when nothing will be asked); the journal opens (the default place unless
// --journal; not for a dry run); then the port, locked and opened as the window opens it, and the journal
// names its device from then on.
class ChangeSession {
 public:
  ChangeSession(const LinkOptions& link, const ChangeOptions& change, const char* asking, bool journalled,
                Console& console);
  ChangeSession(const ChangeSession&) = delete;
  ChangeSession& operator=(const ChangeSession&) = delete;

  // ExitOk once everything is open; otherwise the exit status, the reason said on standard error already.
  int status() const { return status_; }
  const LinkSession& link() const { return *link_; }
  TickRunner& ticks() { return ticks_; }

  // ApplyChanges, then, only when every change was made, FinishWithStore; when every cell held its byte
  // already and no store was asked for, says that nothing was changed. A journal that stops taking lines
  // stops the command there (ExitPort), saying so. Only on a journalled session.
  int ChangeAndStore(const std::vector<PlannedChange>& changes);

  // Asks `question` ("Undo 3 changes? [y/N]", or takes --yes), then ChangeAndStore. A no, or no answer,
  // ends the command with "korvane-cli: " + `nothing_done` ("nothing was undone") and nothing sent; an
  // interruption at the question ends it with 128 + the signal.
  int AskThenChangeAndStore(const std::string& question, const char* nothing_done,
                            const std::vector<PlannedChange>& changes);

 private:
  const ChangeOptions& change_;
  Console& console_;
  int status_ = 0;
  std::unique_ptr<Journal> journal_;
  std::optional<LinkSession> link_;
  TickRunner ticks_;
};

}  // namespace korvane::cli
