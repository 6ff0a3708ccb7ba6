#pragma once

#include <cstdint>
#include <functional>

#include "link/answer_watch.h"

namespace korvane::cli {

// Why a run of ticks stopped before its work was done.
enum class TickStop {
  None,
  Interrupted,  // Ctrl-C (or a signal that ends the session) was noted
  NoAnswer,     // nothing came back for four ticks in a row
  Unplugged,    // the port's device went away (the link has closed the port)
};

// Paces the steps as the window's poll timer does: one step per tick, a tick `interval` after the previous
// one began, never two at once; a tick that ran over is followed at once and missed ticks are not made up.
// The clock is the link's tick counter, so the tests' virtual clock drives it too.
class TickRunner {
 public:
  // Waits for the tick and runs `work` in it. Before the tick, an interruption stops the run (the work
  // already done, exchanges included, is always finished); after it, a port whose device went away, or an
  // adapter that has not answered for four ticks in a row, does.
  TickStop Tick(std::uint32_t interval_ms, const std::function<void()>& work);

 private:
  void WaitUntilDue(std::uint32_t interval_ms);

  bool started_ = false;
  std::uint32_t last_start_ = 0;
  AnswerWatch answers_;
};

}  // namespace korvane::cli
