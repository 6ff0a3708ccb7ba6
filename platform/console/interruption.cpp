#include "platform/console/interruption.h"

#include <atomic>

#include "platform/console/interruption_wakeup.h"

namespace korvane::platform {

namespace {
// Written from a signal handler (Linux) or the console's handler thread (Windows): lock-free, nothing more.
std::atomic<int> noted_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

int InterruptionSignal() {
  return noted_signal.load();
}

void NoteInterruption(int signal_number) {
  int none = 0;
  // The first one counts: it is the one the user gave.
  (void)noted_signal.compare_exchange_strong(none, signal_number);
  WakeInterruptionWaiters();
}

void ForgetInterruption() {
  noted_signal.store(0);
  ClearInterruptionWakeup();
}

}  // namespace korvane::platform
