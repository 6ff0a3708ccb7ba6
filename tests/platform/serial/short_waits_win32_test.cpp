// The Windows back end's short waits on a model of the system's timers, so that their lengths are counted
// rather than timed: a read that finds no port, or fails, lasts about a millisecond where the system has a
// fine timer, and a wait for a reply ends within a millisecond of its window.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "common/app_state.h"
#include "link/serial_link.h"
#include "platform/serial/forwarding_serial_system.h"
#include "platform/serial/serial_system.h"
#include "platform/serial/win32/serial_system_win32.h"
#include "platform/serial/win32/timing_win32.h"

namespace korvane {
namespace {

constexpr unsigned long long kCountsPerMs = 10'000;    // the model's counter counts 100 ns units
constexpr unsigned long long kSystemPeriod = 156'250;  // 15.625 ms, the system's timer period by default
// The system timer's ticks fall between the counter's milliseconds.
constexpr unsigned long long kPeriodPhase = 3'333;

// The system's timers as Windows runs them, on a clock that moves only when a call waits or reads it.
// Sleep(n) and an ordinary waitable timer end on the first tick of the system's timer period at or after
// their time (every 15.625 ms, or every millisecond while the fine period is held); a high-resolution timer
// ends 20 us after its time; Sleep(0) takes a microsecond.
class ModelledTimers final : public platform::TimerCalls {
 public:
  explicit ModelledTimers(bool high_resolution) : high_resolution_(high_resolution) {}

  // Each reading takes 100 ns, so that even a loop that only reads the counter comes to an end.
  unsigned long long Counter() override { return now++; }
  unsigned long long CountsPerSecond() override { return 1000 * kCountsPerMs; }
  bool HasTimer() override { return true; }
  bool HighResolution() override { return high_resolution_; }
  void SleepOnTimer(long long duration) override {
    const unsigned long long due = now + static_cast<unsigned long long>(duration);
    now = high_resolution_ ? due + 200 : NextPeriodTick(due);
  }
  void Sleep(unsigned milliseconds) override {
    if (milliseconds == 0) {
      ++yields;
      now += 10;
    } else {
      now = NextPeriodTick(now + milliseconds * kCountsPerMs);
    }
  }
  bool HoldFinePeriod() override { return fine_period_held = true; }
  void ReleaseFinePeriod() override { fine_period_held = false; }

  // Off any tick of the system's timer and of the millisecond counter.
  unsigned long long now = 987'654'321;
  unsigned yields = 0;
  bool fine_period_held = false;

 private:
  unsigned long long NextPeriodTick(unsigned long long when) const {
    const unsigned long long period = fine_period_held ? kCountsPerMs : kSystemPeriod;
    return (when - kPeriodPhase + period - 1) / period * period + kPeriodPhase;
  }
  bool high_resolution_;
};

// The back end on the model, owned here; a base of CountedBackEnd so that it is made before the calls are
// forwarded to it.
struct ModelledBackEnd {
  std::unique_ptr<platform::SerialSystem> back_end;
};

// The back end on the model, installed for the link, with its reads counted.
class CountedBackEnd final : private ModelledBackEnd, public platform::ForwardingSerialSystem {
 public:
  explicit CountedBackEnd(platform::TimerCalls& timers)
      : ModelledBackEnd{platform::MakeWin32SerialSystem(timers)}, ForwardingSerialSystem(*back_end) {
    platform::InstallSerialSystem(this);
  }
  ~CountedBackEnd() override { platform::InstallSerialSystem(nullptr); }

  bool ReadBytes(PlatformHandle port, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) override {
    ++reads;
    return inner().ReadBytes(port, data, count, read);
  }

  unsigned reads = 0;
};

struct ReplyWaitCase {
  const char* name;
  const char* what;
  bool high_resolution;
  bool failing_port;  // an open handle whose every read fails at once, as a removed device's do
  std::uint32_t window_ms;
  std::uint32_t most_ms_past_window;  // past the first reading of the counter after the window
  unsigned fewest_reads;
  unsigned most_reads;
};

void PrintTo(const ReplyWaitCase& c, std::ostream* out) {
  *out << c.what;
}

std::string ReplyWaitName(const ::testing::TestParamInfo<ReplyWaitCase>& param) {
  return param.param.name;
}

class ReplyWaitTest : public ::testing::TestWithParam<ReplyWaitCase> {};

TEST_P(ReplyWaitTest, EndsWithinAMillisecondOfItsWindowWhereTheSystemHasAFineTimer) {
  const ReplyWaitCase& c = GetParam();
  ModelledTimers timers(c.high_resolution);
  CountedBackEnd back_end(timers);
  // An event is no file: every read of it fails at once.
  const HANDLE failing = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(failing, nullptr);
  const TAppState saved = AppState;
  AppState.PortHandle = c.failing_port ? reinterpret_cast<PlatformHandle>(failing) : InvalidHandleValue;

  const std::uint32_t start = back_end.TickCount();
  std::uint8_t byte = 0;
  std::uint32_t count = 99;
  WaitForByte(byte, count, c.window_ms);
  const std::uint32_t waited = back_end.TickCount() - start;

  AppState = saved;
  CloseHandle(failing);
  EXPECT_EQ(count, 0u);
  EXPECT_GT(waited, c.window_ms) << c.what;
  EXPECT_LE(waited, c.window_ms + 1 + c.most_ms_past_window) << c.what;
  EXPECT_GE(back_end.reads, c.fewest_reads) << c.what;
  EXPECT_LE(back_end.reads, c.most_reads) << c.what;
  // Never a processor spun through a millisecond: at most a fraction of one waits by giving up time slices.
  EXPECT_LE(timers.yields, back_end.reads) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Timers, ReplyWaitTest,
    ::testing::Values(
        // The window is slept; the reads before and after it last a millisecond each.
        ReplyWaitCase{"NoPortHighResolution", "no port, a high-resolution timer", true, false, 37, 1, 1, 3},
        // Every failed read lasts a millisecond: about one read per millisecond of the window.
        ReplyWaitCase{"FailingReadsHighResolution", "failing reads, a high-resolution timer", true, true, 50,
                      1, 50, 52},
        // No fine timer at all (no port holds the fine period): each read gives the processor away for a
        // period of the system's timer.
        ReplyWaitCase{"NoPortSystemPeriod", "no port, only the system's timer period", false, false, 60, 16,
                      1, 6},
        ReplyWaitCase{"FailingReadsSystemPeriod", "failing reads, only the system's timer period", false,
                      true, 60, 16, 1, 6}),
    ReplyWaitName);

struct NextMillisecondCase {
  const char* name;
  const char* what;
  bool high_resolution;
  unsigned ports_opened;
  unsigned ports_closed;
  bool fine_period_held;
  std::uint32_t fewest_ms;  // for ten waits: a millisecond each on a high-resolution timer, at most two on
                            // the fine period, a period of the system's timer otherwise
  std::uint32_t most_ms;
};

void PrintTo(const NextMillisecondCase& c, std::ostream* out) {
  *out << c.what;
}

std::string NextMillisecondName(const ::testing::TestParamInfo<NextMillisecondCase>& param) {
  return param.param.name;
}

class NextMillisecondTest : public ::testing::TestWithParam<NextMillisecondCase> {};

TEST_P(NextMillisecondTest, LastsAMillisecondWhereTheSystemHasAFineTimer) {
  const NextMillisecondCase& c = GetParam();
  ModelledTimers timers(c.high_resolution);
  platform::Win32Timing timing(timers);
  for (unsigned i = 0; i < c.ports_opened; ++i)
    timing.PortOpened();
  for (unsigned i = 0; i < c.ports_closed; ++i)
    timing.PortClosed();
  EXPECT_EQ(timers.fine_period_held, c.fine_period_held) << c.what;
  const std::uint32_t start = timing.TickCount();
  for (int i = 0; i < 10; ++i)
    timing.WaitForNextMillisecond();
  const std::uint32_t waited = timing.TickCount() - start;
  EXPECT_GE(waited, c.fewest_ms) << c.what;
  EXPECT_LE(waited, c.most_ms) << c.what;
  EXPECT_LE(timers.yields, 10u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Timers, NextMillisecondTest,
    ::testing::Values(
        NextMillisecondCase{"HighResolution", "a high-resolution timer", true, 1, 0, false, 10, 10},
        NextMillisecondCase{"FinePeriod", "no high-resolution timer, a port open", false, 2, 1, true, 10, 20},
        NextMillisecondCase{"SystemPeriod", "no high-resolution timer, every port closed again", false, 2, 2,
                            false, 150, 160}),
    NextMillisecondName);

}  // namespace
}  // namespace korvane
