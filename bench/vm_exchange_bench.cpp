// korvane-vm-bench: exchange times through real kernel serial drivers, inside the small virtual machine that
// tests/vm/run --bench starts (QEMU's emulated FTDI adapter behind ftdi_sio as COM1, a 16550 behind 8250 as
// COM2, korvane-sim on the host behind each).
//
// The emulation passes bytes on at once, however the line is set: no wire time is in these figures. What an
// exchange takes above the link's own pauses between bytes is the driver's, the emulation's and the tool's
// overhead. Prints a table and one "BENCH name=... key=value" line per figure; judges nothing.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "bench/raw_reply.h"
#include "common/app_state.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "platform/serial/serial_system.h"

namespace {

using korvane::AppState;

// DelayMs(10) ends after 10 to 11 ms: the mean of that range.
constexpr double kGapMs = 10.5;

double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) {
    return 0.0;
  }
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

struct Driver {
  std::uint8_t item;  // 0: COM1, 1: COM2
  const char* name;
};

void Print(const Driver& driver, const char* kind, const char* what, const std::vector<double>& samples,
           int failures, int gaps) {
  const double median = Percentile(samples, 0.5);
  const double gap_ms = gaps * kGapMs;
  std::printf(
      "  %-40s n=%4zu fail=%d  median %7.3f  p90 %7.3f  p99 %7.3f  max %7.3f | gaps %6.2f  overhead %7.3f\n",
      what, samples.size(), failures, median, Percentile(samples, 0.9), Percentile(samples, 0.99),
      samples.empty() ? 0.0 : *std::max_element(samples.begin(), samples.end()), gap_ms, median - gap_ms);
  std::printf(
      "BENCH name=vm_%s_%s emulated=1 n=%zu failures=%d median_ms=%.3f p90_ms=%.3f p99_ms=%.3f gaps_ms=%.2f "
      "overhead_median_ms=%.3f\n",
      driver.name, kind, samples.size(), failures, median, Percentile(samples, 0.9),
      Percentile(samples, 0.99), gap_ms, median - gap_ms);
  std::fflush(stdout);
}

// Times `count` runs of `exchange` (given the run's number; true when it succeeded) back to back and prints
// the figures of those that succeeded, beside the link's `gaps` pauses of each.
void Bench(const Driver& driver, const char* kind, const char* what, int gaps, int count,
           const std::function<bool(int)>& exchange) {
  std::vector<double> samples;
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    const double start = NowMs();
    if (exchange(i)) {
      samples.push_back(NowMs() - start);
    } else {
      ++failures;
    }
  }
  Print(driver, kind, what, samples, failures, gaps);
}

// One query byte written on the link's descriptor and its reply read, with nothing of the link in between.
void BenchRawReply(const Driver& driver, int count) {
  const int fd = static_cast<int>(AppState.PortHandle);
  Bench(driver, "reply_raw", "one reply, raw (write, poll, read)", 0, count, [fd](int i) {
    return korvane::bench::RawReply(fd, i % 2 == 0 ? korvane::QueryPageAddr : korvane::QueryNext);
  });
}

void BenchQueries(const Driver& driver, int count) {
  Bench(driver, "query", "query (2 bytes out, 2 in, 1 gap)", 1, count, [](int) {
    bool ok = false;
    (void)korvane::QueryWord(korvane::QueryPageAddr, ok);
    return ok;
  });
}

void BenchFrames(const Driver& driver, int count) {
  Bench(driver, "frame", "command frame (4 bytes out, 1 in, 3 gaps)", 3, count, [](int i) {
    bool ok = false;
    // Up and down in turn, so the cursor stays where it was.
    korvane::SendCommand(korvane::CommandCode, i % 2 == 0 ? korvane::CmdPageUp : korvane::CmdPageDown, ok);
    return ok;
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  CLI::App app("Exchange times through the kernel's serial drivers, inside the virtual machine.",
               "korvane-vm-bench");
  app.add_flag("--quick", quick, "20 exchanges of each kind instead of 100");
  if (const std::optional<int> status = korvane::bench::ParseOptions(app, argc, argv)) {
    return *status;
  }
  const int count = quick ? 20 : 100;
  std::printf(
      "korvane-vm-bench: exchange times through the guest's kernel drivers, in ms. EMULATED: QEMU\n"
      "passes bytes on at once, so no wire time is in these figures; what lies above the gaps is the\n"
      "driver's, the emulation's and the tool's overhead, not what a real adapter at 9600 baud takes.\n");
  int status = 0;
  for (const Driver& driver : {Driver{0, "ftdi_sio"}, Driver{1, "serial8250"}}) {
    AppState = korvane::TAppState{};
    std::unique_ptr<korvane::platform::TCommPortDriver> component = korvane::NewPreOpenComponent();
    korvane::platform::PortOpening opening;
    if (!korvane::OpenLink(driver.item, component, opening)) {
      std::printf(
          "%s: %s\n", driver.name,
          korvane::platform::ExplainPortOpening(korvane::platform::ThisSystemConvention(), opening).c_str());
      status = 1;
      continue;
    }
    std::printf("\n%s: %s, %d exchanges of each kind, back to back\n", driver.name,
                korvane::platform::DescribePortDevice(opening.device).c_str(), count);
    BenchRawReply(driver, count);
    BenchQueries(driver, count);
    BenchFrames(driver, count / 2);
    korvane::CloseLink();
  }
  return status;
}
