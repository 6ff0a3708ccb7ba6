// korvane-cli compare: two dumps, no device.
#include "cli/commands.h"
#include "cli/compare.h"
#include "cli/exit_status.h"

namespace korvane::cli {

int CompareCommand(const std::string& left, const std::string& right, Console& console) {
  CellMap left_cells;
  CellMap right_cells;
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

}  // namespace korvane::cli
