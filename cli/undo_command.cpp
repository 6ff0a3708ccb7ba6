// korvane-cli undo: the last changes of the journal reversed, newest first, once each cell is found as the
// change left it.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "cli/change_run.h"
#include "cli/command_line.h"
#include "cli/command_options.h"
#include "cli/command_support.h"
#include "cli/exit_status.h"
#include "engine/poll_tick.h"
#include "link/protocol.h"
#include "platform/text/text_conversion.h"

namespace korvane::cli {

namespace {

// The rest of the bytes a change may have left beside its `new_value`: " or $17" one step on, " to $40"
// further; nothing for a confirmed change.
std::string LeftRange(const UndoableChange& change) {
  if (!change.reach || *change.reach == change.new_value) {
    return {};
  }
  const int distance = std::abs(int{*change.reach} - int{change.new_value});
  return (distance == 1 ? " or " : " to ") + ByteToText(*change.reach);
}

}  // namespace

int UndoCommand(const LinkOptions& link, const ChangeOptions& change, std::size_t last, Console& console) {
  std::string path;
  const std::optional<JournalContents> read = ReadJournalOrExplain(change.journal, path, console);
  if (!read) {
    return ExitUsage;
  }
  const JournalContents& contents = *read;
  if (!contents.unreadable_lines.empty()) {
    console.err << "korvane-cli: " << DescribeUnreadableLines(path, contents.unreadable_lines) << "\n";
  }
  const std::vector<UndoableChange> all = UndoableChanges(contents.entries);
  if (all.size() < last) {
    console.err << "korvane-cli: the journal " << path << " holds " << all.size()
                << (all.size() == 1 ? " change" : " changes") << " to undo, not " << last << "\n";
    return ExitUsage;
  }
  ChangeSession session(link, change, "undo", true, console);
  if (session.status() != ExitOk) {
    return session.status();
  }
  const platform::PortIdentity device = session.link().Identity();
  // Only the changes made on this device: a change made on another is never undone through this one.
  std::vector<UndoableChange> undoable;
  std::vector<std::string> others;
  for (const UndoableChange& made : all) {
    if (MadeOn(made, device)) {
      undoable.push_back(made);
    } else if (std::find(others.begin(), others.end(), made.device) == others.end()) {
      others.push_back(made.device);
    }
  }
  if (undoable.size() < last) {
    console.err << "korvane-cli: the journal " << path << " holds " << undoable.size()
                << (undoable.size() == 1 ? " change" : " changes") << " made on " << device.stable
                << " to undo, not " << last << "; changes made on another device (" << others.front()
                << (others.size() > 1 ? " and " + std::to_string(others.size() - 1) + " more" : "")
                << ") are never undone through this one; nothing was undone\n";
    return ExitDifferent;
  }
  // Newest first: each change is undone from the byte it left.
  std::vector<PlannedChange> plan;
  for (std::size_t i = 0; i < last; ++i) {
    const UndoableChange& undone = undoable[undoable.size() - 1 - i];
    plan.push_back(PlannedChange{undone.cell, undone.old_value, undone});
  }
  // Each cell must still hold what the newest change to it left (for a change that stopped halfway, the byte
  // last read back or the one after it); otherwise it was changed since, and undoing would overwrite that.
  std::map<Cell, UndoableChange> newest;
  for (auto it = plan.rbegin(); it != plan.rend(); ++it) {
    newest.insert_or_assign(it->cell, *it->undoes);
  }
  std::vector<Cell> cells;
  for (const auto& [cell, undone] : newest) {
    cells.push_back(cell);
  }
  const CellReading reading = ReadCells(cells, PollIntervalMs, session.ticks());
  if (const int status = ReportReading(reading, session.link(), console); status != ExitOk) {
    console.err << "korvane-cli: nothing was undone\n";
    return status;
  }
  for (const auto& [cell, undone] : newest) {
    const std::uint8_t now = *reading.cells.Get(cell);
    if (!undone.Left(now)) {
      console.err << "korvane-cli: " << CellName(cell) << " holds " << ByteToText(now) << ", not "
                  << ByteToText(undone.new_value) << LeftRange(undone)
                  << " as the change left it: it was changed since; nothing was undone\n";
      return ExitDifferent;
    }
  }
  std::vector<Cell> shown;
  for (const PlannedChange& undo : plan) {
    // The newest change to a cell is undone from the byte the cell holds; an older one from what it left.
    const bool newest_of_cell = std::find(shown.begin(), shown.end(), undo.cell) == shown.end();
    shown.push_back(undo.cell);
    const std::uint8_t from = newest_of_cell ? *reading.cells.Get(undo.cell) : undo.undoes->new_value;
    console.out << "undo " << CellName(undo.cell) << " " << ByteToText(from) << " -> "
                << ByteToText(undo.value) << "\n";
  }
  console.out.flush();
  const std::string question =
      "Undo " + std::to_string(plan.size()) + (plan.size() == 1 ? " change" : " changes") + "? [y/N]";
  return session.AskThenChangeAndStore(question, "nothing was undone", plan);
}

void AddUndoCommand(CLI::App& app, CommandRun& run) {
  struct Options {
    LinkOptions link;
    ChangeOptions change;
    std::size_t last = 1;
  };
  const auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "undo",
      "Reverse the last changes of the journal, newest first, once each cell is found as the change left it");
  command->add_option("--last", options->last, "how many changes")
      ->capture_default_str()
      ->check(WholeNumberFrom("--last", 1, "changes"));
  AddLinkOptions(*command, options->link, false);
  AddChangeOptions(*command, options->change, true);
  command->callback([&run, options] {
    run.Finish(run.OnDevice(
        [&] { return UndoCommand(options->link, options->change, options->last, run.console()); }));
  });
}

}  // namespace korvane::cli
