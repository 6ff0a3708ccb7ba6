#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/cell.h"
#include "link/protocol.h"
#include "link/serial_link.h"

namespace korvane {

// Ticks at a cell whose byte could not be confirmed before the cell is left out as not read.
inline constexpr int CellReadTries = 5;
// Ticks in a row in which no cell was read or left out before a scan gives up: twice the longest worked
// navigation (a start, 8 page steps, the page confirmed, 128 address steps, 4 confirmations), which leaves
// room for the failed reads and repeated starts of a real line, but not for a cursor that never arrives.
inline constexpr int ScanStallTickLimit = 2 * (1 + 8 + 1 + 128 + 4);

// The least time a reading tick takes on the wire, whatever the pace: three queries (page and address, data
// twice: two bytes out and two back, a pause between) and a step frame (four bytes out with pauses between,
// the acknowledgement back), at 10 bits a byte.
inline constexpr std::uint32_t ReadingTickLeastMs =
    6 * ByteGapMs + ((3 * 4 + 5) * 10 * 1000 + LinkBaudRate - 1) / LinkBaudRate;

// What one tick of a scan did.
struct ScanTick {
  std::optional<Cell> read;          // this cell's byte was confirmed ...
  std::uint8_t value = 0;            // ... as this value
  std::optional<Cell> given_up;      // this cell could not be read and is left out
  std::optional<Cell> cursor_found;  // the cursor stood where the scan had not put it; a Go to follows
  bool stalled = false;              // no progress for ScanStallTickLimit ticks: the scan has ended
};

// The ticks a scan still needs on a line that answers every query: those of the Go to under way, which run on
// the window's tick, and those of the reading after it, which run at the scan's pace. A failed read, a cell
// tried again or a cursor moved by someone else adds ticks that this cannot foresee.
struct ScanTicksLeft {
  // The Go to's ticks (the start, the page and address steps, the confirmations); 0 when none is under way,
  // nothing while a Go to has not yet read where the cursor stands.
  std::optional<int> goto_ticks;
  // One tick at each cell still to be read, and one for every step between them.
  int reading_ticks = 0;
};

// Reads a list of cells, one bounded step per tick, sending only the start command, page and address steps
// and queries: never a data command, never a store.
//
// It begins with the window's Go to (GotoStep: the start command, the shorter way on the rings, four
// confirmations) to the first cell. From there each tick reads page and address, and at the cell to be read
// reads status and data twice: the byte counts as read only when the page and address read back are the
// cell's and both data read-backs have a valid status and agree. The tick then sends one step toward the next
// cell: an address step within a page, a page step to another page (after address FF the page is stepped,
// then the address), each the shorter way. A cell that gives no confirmed byte in CellReadTries ticks is left
// out, never guessed. A cursor found anywhere but where it stood or where the last step should have taken it
// (someone moved it) is brought back to the cell with the Go to, and the scan carries on.
class CellScan {
 public:
  // The cells are read in page and address order, each once.
  explicit CellScan(std::vector<Cell> cells);

  // One tick's work. Does nothing once the scan has finished.
  ScanTick Step();

  bool Finished() const { return stalled_ || next_ >= cells_.size(); }
  // The next tick is part of a Go to, which keeps the window's tick whatever pace the scan runs at.
  bool Navigating() const { return navigating_; }
  // The first cell neither read nor left out yet; nothing once every cell has been dealt with.
  std::optional<Cell> NextCell() const;
  const std::vector<Cell>& cells() const { return cells_; }
  ScanTicksLeft TicksLeft() const;

 private:
  void StartGoto();
  void NavigateTick();
  void ReadTick(ScanTick& tick);
  void CountFailedTry(ScanTick& tick);
  void Advance();
  void StepToward(Cell cursor, Cell goal);
  std::optional<int> GotoTicksLeft() const;

  std::vector<Cell> cells_;
  std::size_t next_ = 0;
  bool navigating_ = false;
  bool stalled_ = false;
  int tries_ = 0;
  int ticks_without_progress_ = 0;
  // Where the cursor may stand at the next tick: where it stood, and where the step sent from there takes it.
  Cell stood_;
  Cell stepped_to_;
  // During a Go to: where the cursor stands at its next tick, once a read-back has shown it.
  std::optional<Cell> goto_cursor_;
  // For each cell, the steps from it to the last cell, through every cell after it.
  std::vector<int> steps_to_end_;
};

}  // namespace korvane
