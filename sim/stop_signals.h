// SIGTERM, SIGINT and SIGHUP as a polite request to stop. They stay blocked except while the event loop
// waits in ppoll(), so a signal can only interrupt the wait, never a half-done write or a trace line, and
// one that comes while the simulator is still starting up is kept until that first wait.
#pragma once

#include <signal.h>

namespace korvane::sim {

class StopSignals {
 public:
  // Also ignores SIGPIPE: a trace or output pipe whose reader has gone must not kill the simulator.
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The mask to wait with: the one the process had, minus the stop signals.
  const sigset_t& wait_mask() const { return wait_mask_; }
  bool requested() const;

 private:
  sigset_t wait_mask_;
};

}  // namespace korvane::sim
