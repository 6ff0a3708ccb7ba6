#pragma once

namespace korvane::platform {

// The reading end of a pipe that becomes readable once an interruption is noted (a poll on it ends then);
// made on first use. -1 when no pipe could be made.
int InterruptionPipe();

}  // namespace korvane::platform
