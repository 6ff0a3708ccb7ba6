// korvane-cli restore: the device put back to what a dump holds, cell by cell, after a plan and a yes.
#include <memory>

#include "cli/change_run.h"
#include "cli/command_line.h"
#include "cli/command_options.h"
#include "cli/command_support.h"
#include "cli/exit_status.h"
#include "cli/progress.h"
#include "engine/poll_tick.h"
#include "link/protocol.h"
#include "platform/text/text_conversion.h"

namespace korvane::cli {

// Goes through stages that can each end the command before anything is changed: the file, the
// session, a complete reading, the comparison, the dry run and the question. Only the last line
// hands the plan over to be carried out.
int RestoreCommand(const LinkOptions& link, const ChangeOptions& change, const std::string& file,
                   bool dry_run, Console& console) {
  CellMap wanted;
  try {
    wanted = ReadMemoryFile(file);
  } catch (const FileError& error) {
    console.err << "korvane-cli: " << error.what() << "\n";
    return ExitUsage;
  }
  const std::vector<Cell> cells = wanted.Cells();
  if (cells.empty()) {
    console.err << "korvane-cli: " << file << " holds no cells to restore\n";
    return ExitUsage;
  }
  // Found out before the device is read, not after.
  ChangeSession session(link, change, dry_run ? nullptr : "restore", !dry_run, console);
  // The session's constructor reports failure through its status, so this must be looked at before
  // its ticks or link are used.
  if (session.status() != ExitOk) {
    return session.status();
  }
  CellReading reading;
  {
    // The inner block ends the progress report before anything else is printed: its destructor
    // clears the rewritten line, which would otherwise run into the messages below.
    ProgressReport progress(console.err, console.err_is_terminal, "reading", cells);
    reading = ReadCells(cells, PollIntervalMs, session.ticks(), &progress);
  }
  // A plan needs every cell: a cell not read could hold anything.
  if (const int status = ReportReading(reading, session.link(), console); status != ExitOk) {
    console.err << "korvane-cli: nothing was changed\n";
    return status;
  }

  std::vector<PlannedChange> plan;
  for (const Cell cell : cells) {
    // Relies on the check above, which lets only a reading reported as ExitOk come this far.
    const std::uint8_t now = *reading.cells.Get(cell);
    const std::uint8_t then = *wanted.Get(cell);
    // Only bytes that differ enter the plan. A cell holding $5B where the dump has $5A is printed
    // as "$5B -> $5A" and planned with $5A; an equal one is passed over silently.
    if (now != then) {
      console.out << CellName(cell) << " " << ByteToText(now) << " -> " << ByteToText(then) << "\n";
      plan.push_back(PlannedChange{cell, then, std::nullopt});
    }
  }
  // Flushed so that the whole plan is out before the messages on standard error or the question
  // that refers to it.
  console.out.flush();
  // Tested ahead of the dry run, so a device that already matches gets the same message with or
  // without --dry-run.
  if (plan.empty()) {
    console.err << "korvane-cli: the device holds every byte of " << file << "; nothing to change\n";
    return ExitOk;
  }
  if (dry_run) {
    console.err << "korvane-cli: " << plan.size() << (plan.size() == 1 ? " byte differs" : " bytes differ")
                << "; nothing was changed (--dry-run)\n";
    return ExitOk;
  }
  const std::string question =
      "Change " + std::to_string(plan.size()) + (plan.size() == 1 ? " byte" : " bytes") + "? [y/N]";
  return session.AskThenChangeAndStore(question, "nothing was changed", plan);
}

void AddRestoreCommand(CLI::App& app, CommandRun& run) {
  struct Options {
    LinkOptions link;
    ChangeOptions change;
    std::string file;
    bool dry_run = false;
  };
  const auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "restore",
      "Put the device back to what a dump holds: reads its cells, prints each that differs as \"2:F0 $5B -> "
      "$5A\", asks, then changes them in page and address order");
  command->add_option("FILE", options->file, "the dump to restore")->required();
  command->add_flag("--dry-run", options->dry_run, "print the plan and stop: nothing is changed");
  AddLinkOptions(*command, options->link, false);
  AddChangeOptions(*command, options->change, true);
  command->callback([&run, options] {
    run.Finish(run.OnDevice([&] {
      return RestoreCommand(options->link, options->change, options->file, options->dry_run, run.console());
    }));
  });
}

}  // namespace korvane::cli
