#pragma once

#include <cstdint>
#include <optional>

#include "cli/journal.h"
#include "cli/tick_runner.h"

namespace korvane::cli {

// How a change of one cell ended.
enum class ChangeEnd {
  Changed,           // the read-backs confirmed the new byte
  AlreadyHeld,       // the cell held the byte already: nothing was sent, nothing journalled
  NotReached,        // the Go to did not arrive, or the old byte could not be read: nothing was sent
  PositionMismatch,  // the cursor read back at another cell during the change
  NoAnswer,          // the adapter fell silent
  Unplugged,         // the port's device went away
  Interrupted,       // Ctrl-C, after the tick under way
};

struct ChangeResult {
  ChangeEnd end = ChangeEnd::NotReached;
  std::optional<std::uint8_t> old_value;  // the byte read before the change
  std::optional<std::uint8_t> last_read;  // the byte last read back (what the cell may hold now)
};

// Changes one cell as the window does it, one tick at a time on the window's tick: the Go to, one read of the
// old byte, then "Change Data" (ChangeStep, four matching read-backs, the position checked on each). The
// journal gets the announcing "change" line on the disk before the first data command goes out, and
// "changed" or "failed" (with the byte last read back) once the change has ended; a cell that holds the byte
// already is left alone and journals nothing (AlreadyHeld). Prints nothing.
ChangeResult ChangeCell(Cell cell, std::uint8_t value, TickRunner& ticks, Journal& journal);

}  // namespace korvane::cli
