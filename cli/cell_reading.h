#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cli/cell_map.h"
#include "cli/tick_runner.h"

namespace korvane::cli {

// Told about a reading as it goes, for the progress a person watches.
class ReadingObserver {
 public:
  virtual ~ReadingObserver() = default;
  // The cell was read (`read`), or left out after its tries.
  virtual void CellDone(Cell cell, bool read) = 0;
  // The cursor stood where the reading had not put it; it goes back to `going_to` with the Go to.
  virtual void CursorFound(Cell found, Cell going_to) = 0;
};

// What a reading brought: the bytes read, and every cell asked for that was not, in page and address order.
struct CellReading {
  CellMap cells;
  std::vector<Cell> not_read;
  TickStop stop = TickStop::None;
  bool stalled = false;  // the cursor never reached a cell: the reading gave up there

  std::optional<Cell> FirstNotRead() const;
};

// Reads `cells` through the link, one step per tick (see CellScan): the Go to on the window's tick, the
// reading at `pace_ms`. Stops early for an interruption or a silent adapter; whatever was read by then is
// kept and the rest is named as not read.
CellReading ReadCells(const std::vector<Cell>& cells, std::uint32_t pace_ms, TickRunner& ticks,
                      ReadingObserver* observer = nullptr);

}  // namespace korvane::cli
