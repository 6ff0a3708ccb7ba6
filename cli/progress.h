#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

#include "cli/cell_reading.h"

namespace korvane::cli {

// The progress of a long reading, on standard error. On a terminal, one line rewritten as cells are done:
//   dump: 1088 of 4096 cells, page 4, about 14 min 2 s left
// elsewhere (a log, a pipe), one line for each page finished:
//   page 4: 256 of 256 cells read
// A cursor found out of place gets a line of its own either way.
class ProgressReport final : public ReadingObserver {
 public:
  ProgressReport(std::ostream& err, bool terminal, const char* what, const std::vector<Cell>& cells);
  ~ProgressReport() override;
  ProgressReport(const ProgressReport&) = delete;
  ProgressReport& operator=(const ProgressReport&) = delete;

  void CellDone(Cell cell, bool read) override;
  void CursorFound(Cell found, Cell going_to) override;
  // Ends the rewritten line, so that what follows starts on a line of its own.
  void Finish();

 private:
  struct PageCount {
    std::size_t wanted = 0;
    std::size_t done = 0;
    std::size_t read = 0;
  };
  void ShowLine(Cell cell);
  void ClearLine();

  std::ostream& err_;
  bool terminal_;
  const char* what_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::map<std::uint8_t, PageCount> pages_;
  std::uint32_t started_ms_;
  bool line_shown_ = false;
};

}  // namespace korvane::cli
