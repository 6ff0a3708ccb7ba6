// The Windows serial back end's timing: the performance counter for a millisecond tick with the wrapping
// 32-bit behaviour callers expect, and a waitable timer for sleeps that end shortly before a given tick.
#include "platform/serial/win32/timing_win32.h"

#include <windows.h>
// windows.h first: mmsystem.h needs its types.
#include <mmsystem.h>

namespace korvane::platform {

namespace {

// Not in every SDK's headers.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// How long before the tick it was asked for a sleep ends, in 100 ns units. A high-resolution timer is met
// within a fraction of a millisecond; an ordinary timer, with the system's timer period held at 1 ms, may
// fire up to a whole period late.
constexpr long long kWakeBeforeTickHighResolution = 3'000;  // 0.3 ms
constexpr long long kWakeBeforeTickFinePeriod = 15'000;     // 1.5 ms
constexpr unsigned long long kHundredNanosecondsPerSecond = 10'000'000;
// The timer period held while a port is open when there is no high-resolution timer.
constexpr UINT kFinePeriodMs = 1;

class SystemCalls final : public TimerCalls {
 public:
  SystemCalls() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    frequency_ = static_cast<unsigned long long>(frequency.QuadPart);
    timer_ =
        CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    high_resolution_ = timer_ != nullptr;
    if (timer_ == nullptr) {
      timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
  }
  ~SystemCalls() override {
    if (timer_ != nullptr) {
      CloseHandle(timer_);
    }
  }
  SystemCalls(const SystemCalls&) = delete;
  SystemCalls& operator=(const SystemCalls&) = delete;

  unsigned long long Counter() override {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return static_cast<unsigned long long>(counter.QuadPart);
  }
  unsigned long long CountsPerSecond() override { return frequency_; }
  bool HasTimer() override { return timer_ != nullptr; }
  bool HighResolution() override { return high_resolution_; }
  void SleepOnTimer(long long duration) override {
    LARGE_INTEGER due{};
    due.QuadPart = -duration;  // negative: relative to now
    if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer_, INFINITE);
    }
  }
  void Sleep(unsigned milliseconds) override { ::Sleep(milliseconds); }
  bool HoldFinePeriod() override { return timeBeginPeriod(kFinePeriodMs) == TIMERR_NOERROR; }
  void ReleaseFinePeriod() override { timeEndPeriod(kFinePeriodMs); }

 private:
  unsigned long long frequency_ = 1;
  HANDLE timer_ = nullptr;
  bool high_resolution_ = false;
};

}  // namespace

TimerCalls& SystemTimerCalls() {
  static SystemCalls calls;
  return calls;
}

Win32Timing::Win32Timing(TimerCalls& calls)
    : calls_(calls), frequency_(calls.CountsPerSecond()), high_resolution_(calls.HighResolution()) {
  if (frequency_ == 0) {
    frequency_ = 1;
  }
}

std::uint32_t Win32Timing::TickCount() {
  return static_cast<std::uint32_t>(CounterTo(calls_.Counter(), 1000ull));
}

unsigned long long Win32Timing::MicrosecondsSince(unsigned long long counter) {
  return CounterTo(calls_.Counter() - counter, 1'000'000ull);
}

// Whole seconds and the remainder apart, so the multiplications cannot overflow.
unsigned long long Win32Timing::CounterTo(unsigned long long counts,
                                          unsigned long long units_per_second) const {
  return counts / frequency_ * units_per_second + counts % frequency_ * units_per_second / frequency_;
}

// The first counter value at which the count in milliseconds reaches `milliseconds`.
unsigned long long Win32Timing::MillisecondsToCounter(unsigned long long milliseconds) const {
  return milliseconds / 1000ull * frequency_ + (milliseconds % 1000ull * frequency_ + 999ull) / 1000ull;
}

void Win32Timing::SleepUntilShortlyBefore(std::uint32_t tick) {
  if (!FineTimer()) {
    // Without a port the system's timer runs at its own period, often 15.6 ms: a sleep could overshoot the
    // whole pause, so there is none.
    return;
  }
  SleepUntilTick(tick, high_resolution_ ? kWakeBeforeTickHighResolution : kWakeBeforeTickFinePeriod);
}

// Sleeps on the waitable timer until `wake_before` (100 ns units) before TickCount() first reads `tick`.
void Win32Timing::SleepUntilTick(std::uint32_t tick, long long wake_before) {
  const unsigned long long now = calls_.Counter();
  const unsigned long long now_ms = CounterTo(now, 1000ull);
  const auto ms_ahead = static_cast<std::int32_t>(tick - static_cast<std::uint32_t>(now_ms));
  if (!calls_.HasTimer() || ms_ahead <= 0) {
    return;
  }
  const unsigned long long tick_counter =
      MillisecondsToCounter(now_ms + static_cast<unsigned long long>(ms_ahead));
  const long long sleep =
      static_cast<long long>(CounterTo(tick_counter - now, kHundredNanosecondsPerSecond)) - wake_before;
  if (sleep > 0) {
    calls_.SleepOnTimer(sleep);
  }
}

void Win32Timing::WaitForNextMillisecond() {
  const std::uint32_t next = TickCount() + 1;
  if (FineTimer()) {
    SleepUntilTick(next, 0);
  }
  // The timer may fire a little early; what is left is never more than a fraction of a millisecond. When
  // there is no fine timer at all, Sleep(1) still gives the processor away rather than spinning.
  while (static_cast<std::int32_t>(TickCount() - next) < 0) {
    calls_.Sleep(FineTimer() ? 0 : 1);
  }
}

void Win32Timing::PortOpened() {
  if (!high_resolution_ && open_ports_++ == 0) {
    fine_period_held_ = calls_.HoldFinePeriod();
  }
}

void Win32Timing::PortClosed() {
  if (!high_resolution_ && open_ports_ > 0 && --open_ports_ == 0 && fine_period_held_) {
    calls_.ReleaseFinePeriod();
    fine_period_held_ = false;
  }
}

}  // namespace korvane::platform
