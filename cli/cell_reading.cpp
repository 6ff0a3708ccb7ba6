#include "cli/cell_reading.h"

#include "engine/cell_scan.h"
#include "engine/poll_tick.h"

namespace korvane::cli {

std::optional<Cell> CellReading::FirstNotRead() const {
  if (not_read.empty()) {
    return std::nullopt;
  }
  return not_read.front();
}

CellReading ReadCells(const std::vector<Cell>& cells, std::uint32_t pace_ms, TickRunner& ticks,
                      ReadingObserver* observer) {
  CellReading reading;
  CellScan scan(cells);
  while (!scan.Finished()) {
    ScanTick tick;
    const std::uint32_t interval = scan.Navigating() ? PollIntervalMs : pace_ms;
    reading.stop = ticks.Tick(interval, [&] { tick = scan.Step(); });
    if (tick.read) {
      reading.cells.Set(*tick.read, tick.value);
    }
    if (observer != nullptr) {
      if (tick.read) {
        observer->CellDone(*tick.read, true);
      }
      if (tick.given_up) {
        observer->CellDone(*tick.given_up, false);
      }
      if (tick.cursor_found && scan.NextCell()) {
        observer->CursorFound(*tick.cursor_found, *scan.NextCell());
      }
    }
    reading.stalled = tick.stalled;
    if (reading.stop != TickStop::None) {
      break;
    }
  }
  for (const Cell cell : scan.cells()) {
    if (!reading.cells.Has(cell)) {
      reading.not_read.push_back(cell);
    }
  }
  return reading;
}

}  // namespace korvane::cli
