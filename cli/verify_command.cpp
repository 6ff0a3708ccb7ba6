// korvane-cli verify: the device against a dump, cell by cell.
#include <memory>

#include "cli/command_line.h"
#include "cli/command_options.h"
#include "cli/command_support.h"
#include "cli/compare.h"
#include "cli/exit_status.h"
#include "cli/progress.h"

namespace korvane::cli {

// The dump is read and checked before the port is opened, so an unreadable or empty file ends with
// ExitUsage and the device is never addressed. After that, one status has to speak for both the
// reading and the comparison, and the last lines rank them.
int VerifyCommand(const LinkOptions& link, const std::string& file, Console& console) {
  CellMap expected;
  try {
    expected = ReadMemoryFile(file);
  } catch (const FileError& error) {
    console.err << "korvane-cli: " << error.what() << "\n";
    return ExitUsage;
  }
  const std::vector<Cell> cells = expected.Cells();
  if (cells.empty()) {
    console.err << "korvane-cli: " << file << " holds no cells to verify\n";
    return ExitUsage;
  }

  const LinkSession session(link.port);
  if (!OpenOrExplain(session, console)) {
    return ExitPort;
  }
  TickRunner ticks;
  ProgressReport progress(console.err, console.err_is_terminal, "verify", cells);
  const CellReading reading = ReadCells(cells, ReadingPace(link), ticks, &progress);
  progress.Finish();

  // Only the cells read are compared: a cell not read is named as such, never as a difference.
  std::size_t differing = 0;
  for (const CellDifference& difference : CompareCells(expected, reading.cells)) {
    if (difference.left && difference.right) {
      console.out << DescribeDifference(difference, file, "the device") << "\n";
      ++differing;
    }
  }
  // Differences go to standard output and the summary to standard error; flushing here keeps the
  // difference lines ahead of the summary when both streams end up in the same place.
  console.out.flush();
  console.err << "korvane-cli: " << reading.cells.Count() << " cells verified, " << differing
              << (differing == 1 ? " differs" : " differ") << "\n";
  const int reading_status = ReportReading(reading, session, console);
  // A reading that was stopped outranks differences: with 10 of 4096 cells read and 2 of them
  // differing, the caller gets the reading's status, not ExitDifferent.
  if (reading.stop != TickStop::None) {
    return reading_status;
  }
  // Once the reading has run to its end, a difference outranks whatever ReportReading returned;
  // without one, that status stands.
  return differing != 0 ? ExitDifferent : reading_status;
}

void AddVerifyCommand(CLI::App& app, CommandRun& run) {
  struct Options {
    LinkOptions link;
    std::string file;
  };
  // The parser fills these fields and runs the callback after this function has returned, so the
  // callback's copy of the shared pointer keeps them alive. `run` is captured by reference and
  // must outlive the parsing.
  const auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "verify",
      "Read the cells a dump holds from the device and print each that differs, as \"2:F0 $5A -> $5B\" (the "
      "file's byte, then the device's)");
  command->add_option("FILE", options->file, "the dump to verify against")->required();
  AddLinkOptions(*command, options->link, true);
  command->callback([&run, options] {
    run.Finish(run.OnDevice([&] { return VerifyCommand(options->link, options->file, run.console()); }));
  });
}

}  // namespace korvane::cli
