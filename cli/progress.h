#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "cli/cell_reading.h"

namespace korvane::cli {

// The progress of a long reading, on standard error. On a terminal, one line rewritten at every tick:
//   dump: going to 2:00, about 1 min 14 s left
//   dump: 1088 of 4096 cells, page 4, about 14 min 2 s left
// elsewhere (a log, a pipe), one line for each page finished:
//   page 4: 256 of 256 cells read
// A cursor found out of place gets a line of its own either way. The time left is the Go to's steps on the
// window's tick and the reading's ticks at the pace (or the least time their exchanges take on the wire, when
// that is longer), and once some cells were read, at the pace the reading has kept.
class ProgressReport final : public ReadingObserver {
 public:
  ProgressReport(std::ostream& err, bool terminal, const char* what, const std::vector<Cell>& cells);
  ~ProgressReport() override;
  ProgressReport(const ProgressReport&) = delete;
  ProgressReport& operator=(const ProgressReport&) = delete;

  void CellDone(Cell cell, bool read) override;
  void CursorFound(Cell found, Cell going_to) override;
  void TickDone(const ReadingOutlook& outlook) override;
  // Ends the rewritten line, so that what follows starts on a line of its own.
  void Finish();

 private:
  struct PageCount {
    std::size_t wanted = 0;
    std::size_t done = 0;
    std::size_t read = 0;
  };
  void ShowLine(const ReadingOutlook& outlook);
  void ClearLine();
  std::optional<std::uint64_t> TimeLeftMs(const ReadingOutlook& outlook) const;

  std::ostream& err_;
  bool terminal_;
  const char* what_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::map<std::uint8_t, PageCount> pages_;
  // The end of the last tick, whether the tick after it reads (rather than goes to a cell), and the time the
  // reading's ticks took, measured from the end of one tick to the end of the next.
  std::uint32_t last_tick_end_ms_;
  bool next_tick_reads_ = false;
  std::uint64_t reading_ms_ = 0;
  std::uint64_t reading_ticks_ = 0;
  bool line_shown_ = false;
};

}  // namespace korvane::cli
