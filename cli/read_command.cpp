// korvane-cli read: each cell with the window's Go to, then read as a dump reads it.
#include <memory>

#include "cli/command_line.h"
#include "cli/command_options.h"
#include "cli/command_support.h"
#include "cli/exit_status.h"
#include "link/protocol.h"
#include "platform/text/text_conversion.h"

namespace korvane::cli {

int ReadCommand(const LinkOptions& link, const std::vector<Cell>& cells, Console& console) {
  const LinkSession session(link.port);
  if (!OpenOrExplain(session, console)) {
    return ExitPort;
  }
  // One runner serves all the cells, so the tick spacing and the watch for missing answers carry
  // on from one cell to the next.
  TickRunner ticks;
  int status = ExitOk;
  // In the order given: a person asking for 3:10 before 2:F0 reads them in that order.
  for (const Cell cell : cells) {
    const CellReading reading = ReadCells({cell}, ReadingPace(link), ticks);
    if (const std::optional<std::uint8_t> value = reading.cells.Get(cell)) {
      console.out << CellName(cell) << " " << ByteToText(*value) << "\n";
      console.out.flush();
      continue;
    }
    // A cell that could not be read does not end the command unless the run of ticks itself
    // stopped. Otherwise the next cell is tried, and the failure's status is kept even if later
    // cells are read.
    const int reported = ReportReading(reading, session, console);
    if (reading.stop != TickStop::None) {
      return reported;
    }
    status = reported;
  }
  return status;
}

}  // namespace korvane::cli

namespace korvane::cli {

void AddReadCommand(CLI::App& app, CommandRun& run) {
  struct Options {
    LinkOptions link;
    std::vector<std::string> cells;
  };
  // Shared because the parser fills these options and the callback reads them after this function
  // has returned; the callback's copy of the pointer keeps them alive.
  const auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand("read",
                                         "Read single cells (hexadecimal page:address, e.g. 2:F0), each "
                                         "after the window's Go to, and print them "
                                         "as \"2:F0 $5A\"");
  command->add_option("cells", options->cells, "the cells, e.g. 2:F0 $3:$10")->required()->check(CellText());
  AddLinkOptions(*command, options->link, true);
  command->callback([&run, options] {
    std::vector<Cell> cells;
    for (const std::string& text : options->cells) {
      // The dereference relies on the CellText check on the option having turned away text that
      // does not parse.
      cells.push_back(*ParseCell(text));
    }
    run.Finish(run.OnDevice([&] { return ReadCommand(options->link, cells, run.console()); }));
  });
}

}  // namespace korvane::cli
