// The simulator's one thread: reads the tool's bytes from the pseudo-terminal master (or from the slave side
// of an attached terminal) as they come, hands them to the model, and writes each reply when it is due.
// Waiting replies never hold up reading.
#pragma once

#include <chrono>
#include <cstdint>

#include "sim/adapter_model.h"
#include "sim/exclusive_access_watch.h"
#include "sim/reply_scheduler.h"
#include "sim/stop_signals.h"
#include "sim/trace_log.h"

namespace korvane::sim {

// Nanoseconds since the simulator started, the time base of the trace and of the model.
class RunClock {
 public:
  RunClock() : start_(std::chrono::steady_clock::now()) {}
  std::int64_t NowNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

struct LoopSettings {
  bool pace = false;
  bool exit_on_stdin_eof = false;
  // Optional: without it, a tool that leaves the port exclusive locks out later non-root opens.
  ExclusiveAccessWatch* exclusive_watch = nullptr;
};

class EventLoop {
 public:
  EventLoop(AdapterModel& model, int master_fd, TraceLog& trace, const RunClock& clock,
            LoopSettings settings);

  // Returns when a stop signal arrives or, if asked for, when standard input ends. Throws
  // std::system_error when the terminal fails.
  void Run(const StopSignals& stop);

 private:
  void ReadFromTool();
  void SendDueReplies();
  // False once standard input has ended.
  bool DrainStdin();

  AdapterModel& model_;
  int master_fd_;
  TraceLog& trace_;
  const RunClock& clock_;
  LoopSettings settings_;
  ReplyScheduler scheduler_;
  bool warned_full_ = false;
};

}  // namespace korvane::sim
