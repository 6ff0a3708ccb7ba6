// korvane-waits-bench: how long the Windows serial back end's short waits last, by the performance counter,
// where the program runs (under Wine in scripts/bench): a read with no port, a read that fails, and a whole
// wait for a reply with no port, beside Sleep(1) for comparison.
//
// Prints a table and one machine-readable line per figure ("BENCH name=... key=value ..."). It measures and
// reports; it never judges a figure and never fails because of one. It opens no port.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "common/app_state.h"
#include "link/serial_link.h"
#include "platform/serial/serial_system.h"
#include "platform/serial/win32/timing_win32.h"

namespace {

double NowMs() {
  static const double counts_per_ms = [] {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / counts_per_ms;
}

// Nearest-rank percentile of `values` (0 < q <= 1).
double Percentile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(values.size()) + 0.999999);
  return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

// How long `what` takes, `count` times over, in milliseconds.
std::vector<double> Lengths(int count, const std::function<void()>& what) {
  std::vector<double> lengths;
  for (int i = 0; i < count; ++i) {
    const double started = NowMs();
    what();
    lengths.push_back(NowMs() - started);
  }
  return lengths;
}

void Print(const char* name, const char* what, const std::vector<double>& lengths, double beyond) {
  std::vector<double> past;
  for (double length : lengths)
    past.push_back(length - beyond);
  std::printf("%-44s %8.3f %8.3f %8.3f %8.3f\n", what, Percentile(past, 0.5), Percentile(past, 0.9),
              Percentile(past, 0.99), *std::max_element(past.begin(), past.end()));
  std::printf("BENCH name=%s count=%zu p50_ms=%.3f p90_ms=%.3f p99_ms=%.3f max_ms=%.3f\n", name, past.size(),
              Percentile(past, 0.5), Percentile(past, 0.9), Percentile(past, 0.99),
              *std::max_element(past.begin(), past.end()));
}

}  // namespace

int main() {
  using korvane::platform::Serial;
  constexpr int kCount = 300;
  constexpr std::uint32_t kWindowMs = 20;
  std::printf("korvane-waits-bench: high-resolution timer %s\n",
              korvane::platform::SystemTimerCalls().HighResolution() ? "yes" : "no");
  std::printf("\nShort waits of the Windows serial back end (ms), %d each\n", kCount);
  std::printf("%-44s %8s %8s %8s %8s\n", "", "p50", "p90", "p99", "max");

  Print("win32_sleep_1", "Sleep(1), for comparison", Lengths(kCount, [] { Sleep(1); }), 0);

  std::uint8_t received = 0;
  std::uint32_t read = 0;
  Print("win32_read_no_port", "read with no port",
        Lengths(kCount, [&] { Serial().ReadBytes(korvane::InvalidHandleValue, &received, 1, read); }), 0);

  // An event is no file: every read of it fails at once, as a removed device's do.
  const HANDLE failing = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Print("win32_read_failing", "read that fails",
        Lengths(kCount,
                [&] {
                  Serial().ReadBytes(reinterpret_cast<korvane::PlatformHandle>(failing), &received, 1, read);
                }),
        0);
  CloseHandle(failing);

  korvane::AppState.PortHandle = korvane::InvalidHandleValue;
  const int waits = kCount / 10;
  std::printf("\nWait for a reply with no port, %u ms window: time past the window (ms), %d waits\n",
              kWindowMs, waits);
  Print("win32_reply_wait_no_port", "wait for a reply, no port",
        Lengths(waits, [&] { korvane::WaitForByte(received, read, kWindowMs); }), kWindowMs);
  return 0;
}
