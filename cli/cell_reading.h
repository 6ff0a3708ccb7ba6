#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cli/cell_map.h"
#include "cli/tick_runner.h"

namespace korvane::cli {

// Where a reading stands after a tick, and what is left of it on a line that answers every query.
struct ReadingOutlook {
  std::optional<Cell> next;  // the first cell neither read nor left out yet
  bool going_to = false;     // the cursor is on its way to `next` with the Go to
  // The Go to's time left, on the window's tick; nothing while it has not yet read where the cursor stands.
  std::optional<std::uint64_t> goto_ms;
  std::uint64_t reading_ticks = 0;  // the ticks of the reading after it ...
  std::uint32_t pace_ms = 0;        // ... each at this pace, or at the least its exchanges take
};

// Told about a reading as it goes, for the progress a person watches.
class ReadingObserver {
 public:
  virtual ~ReadingObserver() = default;
  // The cell was read (`read`), or left out after its tries.
  virtual void CellDone(Cell cell, bool read) = 0;
  // The cursor stood where the reading had not put it; it goes back to `going_to` with the Go to.
  virtual void CursorFound(Cell found, Cell going_to) = 0;
  // A tick has ended, after what it did was told.
  virtual void TickDone(const ReadingOutlook& outlook) = 0;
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
