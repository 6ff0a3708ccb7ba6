/*
 * Runs one piece of work per tick, spaced from start to start, and reports why the run should
 * stop. Each tick waits, works, then looks at the port and the answers.
 */
#include "cli/tick_runner.h"

#include "link/serial_link.h"
#include "platform/console/interruption.h"
#include "platform/serial/serial_system.h"

namespace korvane::cli {

void TickRunner::WaitUntilDue(std::uint32_t interval_ms) {
  platform::SerialSystem& system = platform::Serial();
  if (!started_) {
    started_ = true;
    last_start_ = system.TickCount();
    return;
  }
  const std::uint32_t due = last_start_ + interval_ms;
  system.SleepUntilShortlyBefore(due);
  std::uint32_t now = system.TickCount();
  // Unsigned difference: correct across the counter's wrap. A tick that ran over leaves nothing to wait for.
  while (static_cast<std::uint32_t>(now - last_start_) < interval_ms) {
    now = system.TickCount();
  }
  // Counts from the actual start: at an interval of 50, a tick begun at 70 makes the next due at
  // 120.
  last_start_ = now;
}

TickStop TickRunner::Tick(std::uint32_t interval_ms, const std::function<void()>& work) {
  if (platform::InterruptionSignal() != 0) {
    return TickStop::Interrupted;
  }
  WaitUntilDue(interval_ms);
  // Asked again because a signal may arrive during the wait.
  if (platform::InterruptionSignal() != 0) {
    return TickStop::Interrupted;
  }
  answers_.TickStarts();
  work();
  const bool not_answering = answers_.TickEnded();
  if (LinkPortGone()) {
    return TickStop::Unplugged;
  }
  return not_answering ? TickStop::NoAnswer : TickStop::None;
}

}  // namespace korvane::cli
