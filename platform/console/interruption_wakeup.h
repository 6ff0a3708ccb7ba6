// Between the interruption's note and the waits that must end on it (the answer to a question): each back
// end wakes such a wait in its own way.
#pragma once

namespace korvane::platform {

// Wakes whatever waits for an interruption; called from the signal handler (Linux) or the console's handler
// thread (Windows) right after the interruption is noted, so it does only what such a handler may do.
void WakeInterruptionWaiters();
// Takes back a wake-up whose interruption was forgotten.
void ClearInterruptionWakeup();

}  // namespace korvane::platform
