// korvane-cli compare: two dumps, no device.
#include <memory>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/compare.h"
#include "cli/exit_status.h"

namespace korvane::cli {

int CompareCommand(const std::string& left, const std::string& right, Console& console) {
  CellMap left_cells;
  CellMap right_cells;
  // Both files are read before anything is printed, so a bad one leaves standard output empty. The
  // left is read first; when both are bad, only its error is told.
  try {
    left_cells = ReadMemoryFile(left);
    right_cells = ReadMemoryFile(right);
  } catch (const FileError& error) {
    console.err << "korvane-cli: " << error.what() << "\n";
    return ExitUsage;
  }
  const std::vector<CellDifference> differences = CompareCells(left_cells, right_cells);
  for (const CellDifference& difference : differences) {
    console.out << DescribeDifference(difference, left, right) << "\n";
  }
  console.out.flush();
  return differences.empty() ? ExitOk : ExitDifferent;
}

void AddCompareCommand(CLI::App& app, CommandRun& run) {
  struct Options {
    std::string left;
    std::string right;
  };
  // The options are filled in and the callback run after this function has returned, so they live
  // on the heap and the callback's copy of the pointer keeps them alive. `run` is held by
  // reference and must outlast the parsing.
  const auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "compare",
      "Compare two dumps (Intel HEX or 4096-byte binary); no device is used. Prints \"2:F0 $5A -> $5B\" for "
      "each cell that differs");
  command->add_option("A", options->left, "the first dump")->required();
  command->add_option("B", options->right, "the second dump")->required();
  command->callback(
      [&run, options] { run.Finish(CompareCommand(options->left, options->right, run.console())); });
}

}  // namespace korvane::cli
