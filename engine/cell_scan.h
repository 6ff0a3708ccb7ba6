#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/cell.h"

namespace korvane {

// Ticks at a cell whose byte could not be confirmed before the cell is left out as not read.
inline constexpr int CellReadTries = 5;
// Ticks in a row in which no cell was read or left out before a scan gives up: twice the longest worked
// navigation (a start, 8 page steps, the page confirmed, 128 address steps, 4 confirmations), which leaves
// room for the failed reads and repeated starts of a real line, but not for a cursor that never arrives.
inline constexpr int ScanStallTickLimit = 2 * (1 + 8 + 1 + 128 + 4);

// What one tick of a scan did.
struct ScanTick {
  std::optional<Cell> read;          // this cell's byte was confirmed ...
  std::uint8_t value = 0;            // ... as this value
  std::optional<Cell> given_up;      // this cell could not be read and is left out
  std::optional<Cell> cursor_found;  // the cursor stood where the scan had not put it; a Go to follows
  bool stalled = false;              // no progress for ScanStallTickLimit ticks: the scan has ended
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

 private:
  void StartGoto();
  void NavigateTick();
  void ReadTick(ScanTick& tick);
  void CountFailedTry(ScanTick& tick);
  void Advance();
  void StepToward(Cell cursor, Cell goal);

  std::vector<Cell> cells_;
  std::size_t next_ = 0;
  bool navigating_ = false;
  bool stalled_ = false;
  int tries_ = 0;
  int ticks_without_progress_ = 0;
  // Where the cursor may stand at the next tick: where it stood, and where the step sent from there takes it.
  Cell stood_;
  Cell stepped_to_;
};

}  // namespace korvane
