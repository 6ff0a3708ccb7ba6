#pragma once

#include <cstdint>

namespace korvane::platform {

// The system calls that the Windows serial back end's tick counter and short sleeps rest on: the system's
// own (SystemTimerCalls), or a test's model of the system's timers.
class TimerCalls {
 public:
  virtual ~TimerCalls() = default;
  // The performance counter, and how many counts it makes per second.
  virtual unsigned long long Counter() = 0;
  virtual unsigned long long CountsPerSecond() = 0;
  // Whether there is a waitable timer, and whether it is a high-resolution one: one that keeps to the
  // requested time within a fraction of a millisecond without raising the system's timer rate (Windows 10
  // 1803 and later). An ordinary one fires only on a tick of the system's timer period.
  virtual bool HasTimer() = 0;
  virtual bool HighResolution() = 0;
  // Sleeps on the waitable timer for `duration`, in 100 ns units.
  virtual void SleepOnTimer(long long duration) = 0;
  // Sleep(): 0 gives the rest of the time slice to another thread that is ready; more ends on the first tick
  // of the system's timer period after that many milliseconds (15.6 ms later on many systems for 1).
  virtual void Sleep(unsigned milliseconds) = 0;
  // Holds the system's timer period at 1 ms (false when the system refuses), and gives it back.
  virtual bool HoldFinePeriod() = 0;
  virtual void ReleaseFinePeriod() = 0;
};

// The system's own timer calls.
TimerCalls& SystemTimerCalls();

// The Windows serial back end's tick counter and short sleeps (see SerialSystem for what they promise).
class Win32Timing {
 public:
  explicit Win32Timing(TimerCalls& calls);

  // Milliseconds from the performance counter, wrapping at 32 bits.
  std::uint32_t TickCount();
  // A performance counter reading, and the whole microseconds since one.
  unsigned long long Counter() { return calls_.Counter(); }
  unsigned long long MicrosecondsSince(unsigned long long counter);

  void SleepUntilShortlyBefore(std::uint32_t tick);
  // Returns once TickCount() has moved on: about a millisecond from now, without spinning, on a
  // high-resolution timer or while the fine period is held; otherwise Sleep(1), a whole period of the
  // system's timer.
  void WaitForNextMillisecond();

  // Without a high-resolution timer, the system's timer period is held at 1 ms while any port is open.
  void PortOpened();
  void PortClosed();

 private:
  // `counts` of the performance counter in units of which `units_per_second` make a second, rounded down.
  unsigned long long CounterTo(unsigned long long counts, unsigned long long units_per_second) const;
  unsigned long long MillisecondsToCounter(unsigned long long milliseconds) const;
  void SleepUntilTick(std::uint32_t tick, long long wake_before);
  bool FineTimer() const { return high_resolution_ || fine_period_held_; }

  TimerCalls& calls_;
  unsigned long long frequency_;
  bool high_resolution_;
  bool fine_period_held_ = false;
  unsigned open_ports_ = 0;
};

}  // namespace korvane::platform
