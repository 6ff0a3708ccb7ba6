/*
 * Steps a CellScan once per tick until it finishes or the tick runner reports a stop. Bytes go
 * into the result's map as they arrive, so a reading cut short keeps what it got. An optional
 * observer hears of each tick's outcome and the work still ahead.
 */
#include "cli/cell_reading.h"

#include <algorithm>

#include "engine/cell_scan.h"
#include "engine/poll_tick.h"

namespace korvane::cli {

namespace {

ReadingOutlook Outlook(const CellScan& scan, std::uint32_t pace_ms) {
  const ScanTicksLeft left = scan.TicksLeft();
  ReadingOutlook outlook;
  outlook.next = scan.NextCell();
  outlook.going_to = outlook.next.has_value() && scan.Navigating();
  if (left.goto_ticks) {
    outlook.goto_ms = std::uint64_t{PollIntervalMs} * static_cast<std::uint64_t>(*left.goto_ticks);
  }
  outlook.reading_ticks = static_cast<std::uint64_t>(left.reading_ticks);
  // Only the estimate is raised to this minimum; ReadCells hands the runner pace_ms as given.
  outlook.pace_ms = std::max(pace_ms, ReadingTickLeastMs);
  return outlook;
}

}  // namespace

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
    // Chosen before the step, so the tick that ends a Go to still runs at PollIntervalMs.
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
      observer->TickDone(Outlook(scan, pace_ms));
    }
    reading.stalled = tick.stalled;
    // Checked last, so a byte read during the stopping tick is already stored and reported.
    if (reading.stop != TickStop::None) {
      break;
    }
  }
  // Cells given up and cells never reached both land here, in the scan's order.
  for (const Cell cell : scan.cells()) {
    if (!reading.cells.Has(cell)) {
      reading.not_read.push_back(cell);
    }
  }
  return reading;
}

}  // namespace korvane::cli
