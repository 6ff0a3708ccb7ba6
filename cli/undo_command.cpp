// korvane-cli undo: the last changes of the journal reversed, newest first, once each cell is found as the
// change left it.
#include <map>

#include "cli/change_run.h"
#include "cli/command_support.h"
#include "cli/confirmation.h"
#include "cli/exit_status.h"
#include "engine/poll_tick.h"
#include "link/protocol.h"

namespace korvane::cli {

int UndoCommand(const LinkOptions& link, const ChangeOptions& change, std::size_t last, Console& console) {
  const std::string path = change.journal.empty() ? DefaultJournalPath() : change.journal;
  std::vector<UndoableChange> undoable;
  try {
    undoable = UndoableChanges(ReadJournal(path));
  } catch (const JournalError& error) {
    console.err << "korvane-cli: " << error.what() << "\n";
    return ExitUsage;
  }
  if (undoable.size() < last) {
    console.err << "korvane-cli: the journal " << path << " holds " << undoable.size()
                << (undoable.size() == 1 ? " change" : " changes") << " to undo, not " << last << "\n";
    return ExitUsage;
  }
  // Newest first: each change is undone from the byte it left.
  std::vector<PlannedChange> plan;
  for (std::size_t i = 0; i < last; ++i) {
    const UndoableChange& undone = undoable[undoable.size() - 1 - i];
    plan.push_back(PlannedChange{undone.cell, undone.old_value, undone});
  }
  if (!CanConfirm(change.yes, console)) {
    return RefuseUnasked("undo", console);
  }
  const std::unique_ptr<Journal> journal = OpenJournalOrExplain(change, console);
  if (!journal) {
    return ExitPort;
  }

  const LinkSession session(link.port);
  if (!OpenOrExplain(session, console)) {
    return ExitPort;
  }
  journal->SetDevice(session.Device());
  TickRunner ticks;
  // Each cell must still hold what the newest change to it left; otherwise it was changed since, and undoing
  // would overwrite that.
  std::map<Cell, std::uint8_t> expected;
  for (auto it = plan.rbegin(); it != plan.rend(); ++it) {
    expected[it->cell] = it->undoes->new_value;
  }
  std::vector<Cell> cells;
  for (const auto& [cell, value] : expected) {
    cells.push_back(cell);
  }
  const CellReading reading = ReadCells(cells, PollIntervalMs, ticks);
  if (const int status = ReportReading(reading, session, console); status != ExitOk) {
    console.err << "korvane-cli: nothing was undone\n";
    return status;
  }
  for (const auto& [cell, value] : expected) {
    const std::uint8_t now = *reading.cells.Get(cell);
    if (now != value) {
      console.err << "korvane-cli: " << CellName(cell) << " holds " << ByteToText(now) << ", not "
                  << ByteToText(value)
                  << " as the change left it: it was changed since; nothing was undone\n";
      return ExitDifferent;
    }
  }
  for (const PlannedChange& undo : plan) {
    console.out << "undo " << CellName(undo.cell) << " " << ByteToText(undo.undoes->new_value) << " -> "
                << ByteToText(undo.value) << "\n";
  }
  console.out.flush();
  const std::string question =
      "Undo " + std::to_string(plan.size()) + (plan.size() == 1 ? " change" : " changes") + "? [y/N]";
  if (Confirm(question, change.yes, console) != Answer::Yes) {
    console.err << "korvane-cli: nothing was undone\n";
    return ExitOk;
  }
  return ChangeAndStore(plan, change, *journal, ticks, session, console);
}

}  // namespace korvane::cli
