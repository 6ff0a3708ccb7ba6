// korvane-cli set: single cells changed as the window changes them, journalled, stored only when asked.
#include <algorithm>
#include <memory>

#include "cli/change_run.h"
#include "cli/command_line.h"
#include "cli/command_options.h"
#include "cli/exit_status.h"

namespace korvane::cli {

// Settles the list of changes completely before the session is created, so contradictory arguments
// end the command without the device being involved.
int SetCommand(const LinkOptions& link, const ChangeOptions& change,
               const std::vector<std::pair<Cell, std::uint8_t>>& values, Console& console) {
  std::vector<PlannedChange> changes;
  for (const auto& [cell, value] : values) {
    const auto same =
        std::find_if(changes.begin(), changes.end(), [&](const PlannedChange& c) { return c.cell == cell; });
    if (same != changes.end()) {
      // The same value given twice counts once: 2:F0=5B 2:F0=5B is one change. 2:F0=5B 2:F0=5C is
      // refused, because after sorting nothing would tell which was meant to win.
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
  // Goes straight to the changes, without the question that restore and undo put first.
  return session.ChangeAndStore(changes);
}

void AddSetCommand(CLI::App& app, CommandRun& run) {
  struct Options {
    LinkOptions link;
    ChangeOptions change;
    std::vector<std::string> changes;
  };
  // Held by the callback too, since parsing happens after this function returns.
  const auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "set",
      "Change single cells (page:address=value, hexadecimal, e.g. 2:F0=5B) as the window's Go to and Change "
      "Data do, in page and address order, each journalled; prints \"2:F0 $5A -> $5B ok\"");
  command->add_option("changes", options->changes, "the changes, e.g. 2:F0=5B 2:F1=$00")
      ->required()
      ->check(CellValueText());
  AddLinkOptions(*command, options->link, false);
  AddChangeOptions(*command, options->change, true);
  command->callback([&run, options] {
    std::vector<std::pair<Cell, std::uint8_t>> values;
    for (const std::string& text : options->changes) {
      // Relies on the CellValueText check having refused whatever ParseCellValue cannot read.
      values.push_back(*ParseCellValue(text));
    }
    run.Finish(
        run.OnDevice([&] { return SetCommand(options->link, options->change, values, run.console()); }));
  });
}

}  // namespace korvane::cli
