// korvane-bench: the real link and engine, over a pseudo-terminal, against korvane-sim --pace.
//
// Prints a table and one machine-readable line per figure ("BENCH name=... key=value ..."). It measures and
// reports; it never judges a figure and never fails because of one. It never opens a real serial device:
// every port it uses is a pseudo-terminal that korvane-sim serves, or a path that does not exist.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "bench/raw_reply.h"
#include "common/app_state.h"
#include "common/goto_state.h"
#include "engine/data_adjustment.h"
#include "engine/navigation.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "platform/serial/comm_port_driver.h"
#include "platform/serial/forwarding_serial_system.h"
#include "platform/serial/serial_system.h"
#include "tests/support/sim_process.h"

namespace {

using korvane::AppState;
using korvane::testing::SimProcess;

// ---------------------------------------------------------------------------------------------------------
// The timing model every exchange is compared with.

constexpr double kWireByteMs = 1.0417;   // one byte at 9600 baud 8N1: 10 bits
constexpr double kGapMs = 10.5;          // DelayMs(10): ends when the counter moved on by more than 10,
                                         // i.e. after 10..11 ms; the mean of that range
constexpr double kTickIntervalMs = 280;  // the window's poll timer
constexpr double kTimerIntervalMs = kTickIntervalMs;

// Bytes and gaps of one exchange.
struct Shape {
  int bytes_out;
  int bytes_in;
  int gaps;
};

// The minimum on a real 9600-baud line: every byte each way takes its wire time, plus the gaps.
double WireMinimumMs(Shape s) {
  return (s.bytes_out + s.bytes_in) * kWireByteMs + s.gaps * kGapMs;
}

// The minimum on the pseudo-terminal this program uses: the tool's bytes take no wire time there, and the
// simulator's pacing holds each reply byte 1.0417 ms apart from its previous reply byte, which in every
// exchange here is already more than 10 ms back. So only the gaps remain.
double PtyMinimumMs(Shape s) {
  return s.gaps * kGapMs;
}

constexpr Shape kQuery{2, 2, 1};
constexpr Shape kFrame{4, 1, 3};
constexpr Shape kAddressTick{2 * kQuery.bytes_out + kFrame.bytes_out, 2 * kQuery.bytes_in + kFrame.bytes_in,
                             2 * kQuery.gaps + kFrame.gaps};

// ---------------------------------------------------------------------------------------------------------
// Clock and statistics.

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void SleepUntilMs(double when_ms) {
  timespec t{};
  const double seconds = std::floor(when_ms / 1e3);
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>((when_ms - seconds * 1e3) * 1e6);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Nearest-rank percentile of `values` (0 < q <= 1).
double Percentile(std::vector<double> values, double q) {
  if (values.empty())
    return NAN;
  std::sort(values.begin(), values.end());
  auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
  rank = std::clamp<std::size_t>(rank, 1, values.size());
  return values[rank - 1];
}

double Min(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::min_element(values.begin(), values.end());
}

double Max(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

// ---------------------------------------------------------------------------------------------------------
// korvane-sim as a child process (SimProcess), stopped by its pid whatever happens, also on SIGINT or
// SIGTERM.

void OnStopSignal(int signal_number) {
  korvane::testing::SimProcess::SignalAll(SIGTERM);
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// ---------------------------------------------------------------------------------------------------------
// The link opened on a given path as "COM1", closed again when the object goes.

class Link {
 public:
  explicit Link(const std::string& device_path) {
    setenv("KORVANE_COM1", device_path.c_str(), 1);
    AppState = korvane::TAppState{};
    std::unique_ptr<korvane::platform::TCommPortDriver> no_component;  // no pre-open
    opened_ = korvane::OpenLink(0, no_component);
  }
  ~Link() {
    korvane::CloseLink();
    AppState = korvane::TAppState{};
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  bool opened() const { return opened_; }

 private:
  bool opened_ = false;
};

void StartOperation() {
  AppState.GotoState = korvane::GotoStart;
  AppState.ConfirmCount = 3;
}

// ---------------------------------------------------------------------------------------------------------
// The window's poll timer as a loop: a tick 280 ms after the previous tick's start, or at once when the
// previous tick ran longer than that (as a Qt PreciseTimer delivers a timeout that fell due while busy).

struct TimedRun {
  std::vector<double> starts_ms;
  std::vector<double> durations_ms;
  bool completed = false;
  double wall_ms = 0;
  double cpu_ms = 0;
};

// Ticks `tick` until it returns true, `max_ticks` have run, or `max_wall_ms` has passed.
TimedRun RunTimer(const std::function<bool()>& tick, std::size_t max_ticks, double max_wall_ms) {
  TimedRun run;
  const double cpu0 = CpuMs();
  const double wall0 = NowMs();
  double due = wall0;
  while (run.starts_ms.size() < max_ticks) {
    double now = NowMs();
    if (now < due) {
      SleepUntilMs(due);
      now = NowMs();
    }
    if (now - wall0 >= max_wall_ms)
      break;
    run.starts_ms.push_back(now);
    const bool done = tick();
    run.durations_ms.push_back(NowMs() - now);
    due = now + kTimerIntervalMs;
    if (done) {
      run.completed = true;
      break;
    }
  }
  run.wall_ms = NowMs() - wall0;
  run.cpu_ms = CpuMs() - cpu0;
  return run;
}

// ---------------------------------------------------------------------------------------------------------
// Output.

void PrintExchange(const char* name, const char* what, const std::vector<double>& samples, int failures,
                   Shape shape) {
  const double median = Percentile(samples, 0.5);
  const double p99 = Percentile(samples, 0.99);
  const double min_pty = PtyMinimumMs(shape);
  const double min_wire = WireMinimumMs(shape);
  std::printf(
      "  %-34s n=%4zu fail=%d  median %7.3f  p99 %7.3f  min %7.3f  max %7.3f | minimum pty %7.3f"
      " wire %7.3f | ratio pty %.3f wire %.3f\n",
      what, samples.size(), failures, median, p99, Min(samples), Max(samples), min_pty, min_wire,
      median / min_pty, median / min_wire);
  std::printf(
      "BENCH name=%s n=%zu failures=%d median_ms=%.3f p99_ms=%.3f min_ms=%.3f max_ms=%.3f "
      "minimum_pty_ms=%.3f minimum_wire_ms=%.3f ratio=%.3f ratio_wire=%.3f\n",
      name, samples.size(), failures, median, p99, Min(samples), Max(samples), min_pty, min_wire,
      median / min_pty, median / min_wire);
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------------------
// The measurements.

// The latency of one reply with the link out of the way: this program's own raw open of the simulator's
// terminal, one query byte written, poll() until the reply is readable. What an exchange takes beyond its
// gaps is this latency once per reply, plus the link's polling.
void BenchReplyLatency(int count) {
  SimProcess sim({"--pace", "--page", "0", "--addr", "0x10"});
  const std::string& port = sim.WaitForPort();
  const int fd = open(port.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0)
    throw std::runtime_error("cannot open " + port);
  termios mode{};
  tcgetattr(fd, &mode);
  cfmakeraw(&mode);
  tcsetattr(fd, TCSANOW, &mode);
  std::vector<double> samples;
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t code = i % 2 == 0 ? korvane::QueryPageAddr : korvane::QueryNext;
    const double t0 = NowMs();
    const bool ok = korvane::bench::RawReply(fd, code);
    const double t = NowMs() - t0;
    if (ok)
      samples.push_back(t);
    else
      ++failures;
    usleep(3000);  // more than the simulator's pacing between two replies
  }
  close(fd);
  std::printf(
      "  %-34s n=%4zu fail=%d  median %7.3f  p99 %7.3f  min %7.3f  max %7.3f  (pseudo-terminal +"
      " simulator, no link)\n",
      "one reply, raw (write, poll, read)", samples.size(), failures, Percentile(samples, 0.5),
      Percentile(samples, 0.99), Min(samples), Max(samples));
  std::printf(
      "BENCH name=reply_latency_raw n=%zu failures=%d median_ms=%.3f p99_ms=%.3f min_ms=%.3f "
      "max_ms=%.3f\n",
      samples.size(), failures, Percentile(samples, 0.5), Percentile(samples, 0.99), Min(samples),
      Max(samples));
  std::fflush(stdout);
}

void BenchExchanges(int count) {
  std::printf("\nExchange time (ms), %d exchanges each, back to back, korvane-sim --pace\n", count);
  BenchReplyLatency(count);
  SimProcess sim({"--pace", "--page", "0", "--addr", "0x10"});
  const std::string& port = sim.WaitForPort();
  Link link(port);
  if (!link.opened())
    throw std::runtime_error("cannot open " + port);
  constexpr int kWarmUp = 10;

  // Times `count` exchanges after a few unmeasured ones; `exchange` returns whether the exchange succeeded.
  const auto time_exchanges = [&](const char* name, const char* label, const Shape& minimum,
                                  const std::function<bool(int)>& exchange) {
    std::vector<double> samples;
    int failures = 0;
    for (int i = 0; i < count + kWarmUp; ++i) {
      const double t0 = NowMs();
      const bool ok = exchange(i);
      const double t = NowMs() - t0;
      if (i < kWarmUp)
        continue;
      if (ok)
        samples.push_back(t);
      else
        ++failures;
    }
    PrintExchange(name, label, samples, failures, minimum);
  };

  time_exchanges("query_page_addr", "page/address query (0x69, 0x65)", kQuery, [](int) {
    std::uint8_t page = 0;
    std::uint8_t addr = 0;
    return korvane::ReadPageAddr(page, addr);
  });
  time_exchanges("query_data", "status/data query (0x6A, 0x65)", kQuery, [](int) {
    std::uint8_t data = 0;
    std::uint8_t status = 0;
    return korvane::ReadData(data, status);
  });
  time_exchanges("command_frame", "command frame + acknowledgement", kFrame, [](int i) {
    bool ok = false;
    korvane::SendCommand(korvane::CommandCode, i % 2 == 0 ? korvane::CmdAddrUp : korvane::CmdAddrDown, ok);
    return ok;
  });

  // The address phase of "Go to Page/Addr": ReadAll, then one address command. The target is kept 100
  // addresses ahead of the cursor, so that every tick sends a frame.
  std::uint8_t page = 0;
  std::uint8_t addr = 0;
  korvane::ReadPageAddr(page, addr);
  AppState.GotoState = korvane::GotoSeekAddr;
  AppState.ConfirmCount = 3;
  std::string page_text;
  std::string addr_text;
  std::string data_text;
  time_exchanges("address_tick", "address-phase tick (ReadAll+frame)", kAddressTick, [&](int) {
    const auto target = static_cast<std::uint8_t>(AppState.ActualAddr + 100);
    korvane::GotoStep(page, target, page_text, addr_text, data_text);
    // A tick that read everything shows the data text; the next tick shows whether the frame moved it.
    return data_text != "$" && AppState.GotoState == korvane::GotoSeekAddr;
  });
}

// The system's own serial calls, with the moment of every byte written: the real time and the tick counter
// the tool times itself with. Reading the counter here changes nothing the link does.
class WriteTimes final : public korvane::platform::ForwardingSerialSystem {
 public:
  struct Write {
    double at_ms;
    std::uint32_t tick;
  };

  WriteTimes() : ForwardingSerialSystem(korvane::platform::Serial()) {
    korvane::platform::InstallSerialSystem(this);
  }
  ~WriteTimes() override { korvane::platform::InstallSerialSystem(nullptr); }
  WriteTimes(const WriteTimes&) = delete;
  WriteTimes& operator=(const WriteTimes&) = delete;

  std::vector<Write> writes;

  bool WriteBytes(korvane::PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                  std::uint32_t& written) override {
    writes.push_back(Write{NowMs(), inner().TickCount()});
    return inner().WriteBytes(port, data, count, written);
  }
};

// The pauses between the bytes of command frames, as the writes went out: in real time, and by the tool's
// own tick counter (which must have moved on by more than 10 between two bytes).
void BenchGaps(int frames) {
  std::printf("\nPauses between the bytes of a command frame, %d frames, korvane-sim --pace\n", frames);
  SimProcess sim({"--pace", "--page", "0", "--addr", "0x10"});
  const std::string& port = sim.WaitForPort();
  WriteTimes times;
  Link link(port);
  if (!link.opened())
    throw std::runtime_error("cannot open " + port);
  std::vector<double> gaps_ms;
  std::vector<double> gaps_ticks;
  int failures = 0;
  for (int i = 0; i < frames; ++i) {
    times.writes.clear();
    bool ok = false;
    korvane::SendCommand(korvane::CommandCode, i % 2 == 0 ? korvane::CmdAddrUp : korvane::CmdAddrDown, ok);
    if (!ok)
      ++failures;
    for (std::size_t byte = 1; byte < times.writes.size(); ++byte) {
      gaps_ms.push_back(times.writes[byte].at_ms - times.writes[byte - 1].at_ms);
      gaps_ticks.push_back(static_cast<double>(times.writes[byte].tick - times.writes[byte - 1].tick));
    }
  }
  const auto below = std::count_if(gaps_ms.begin(), gaps_ms.end(), [](double gap) { return gap < 10.0; });
  std::printf(
      "  %zu gaps, %d unacknowledged frames: real time min %.3f median %.3f p99 %.3f max %.3f ms, %ld below"
      " 10 ms | by the tick counter min %.0f median %.0f max %.0f\n",
      gaps_ms.size(), failures, Min(gaps_ms), Percentile(gaps_ms, 0.5), Percentile(gaps_ms, 0.99),
      Max(gaps_ms), static_cast<long>(below), Min(gaps_ticks), Percentile(gaps_ticks, 0.5), Max(gaps_ticks));
  std::printf(
      "BENCH name=frame_gaps n=%zu failures=%d min_ms=%.3f median_ms=%.3f p99_ms=%.3f max_ms=%.3f "
      "below_10ms=%ld min_ticks=%.0f median_ticks=%.0f max_ticks=%.0f\n",
      gaps_ms.size(), failures, Min(gaps_ms), Percentile(gaps_ms, 0.5), Percentile(gaps_ms, 0.99),
      Max(gaps_ms), static_cast<long>(below), Min(gaps_ticks), Percentile(gaps_ticks, 0.5), Max(gaps_ticks));
  std::fflush(stdout);
}

void PrintCadence(const char* name, const TimedRun& run) {
  std::vector<double> intervals;
  std::vector<double> abs_dev;
  for (std::size_t i = 1; i < run.starts_ms.size(); ++i) {
    const double interval = run.starts_ms[i] - run.starts_ms[i - 1];
    intervals.push_back(interval);
    abs_dev.push_back(std::fabs(interval - kTickIntervalMs));
  }
  const double median = Percentile(intervals, 0.5);
  std::printf(
      "  %-20s ticks=%zu completed=%d  interval median %.3f (dev %+.3f)  |dev| median %.3f p99 %.3f"
      " max %.3f  tick duration median %.3f max %.3f\n",
      name, run.starts_ms.size(), run.completed ? 1 : 0, median, median - kTickIntervalMs,
      Percentile(abs_dev, 0.5), Percentile(abs_dev, 0.99), Max(abs_dev), Percentile(run.durations_ms, 0.5),
      Max(run.durations_ms));
  std::printf(
      "BENCH name=%s ticks=%zu completed=%d interval_median_ms=%.3f median_dev_ms=%.3f "
      "abs_dev_median_ms=%.3f abs_dev_p99_ms=%.3f abs_dev_max_ms=%.3f tick_median_ms=%.3f "
      "tick_max_ms=%.3f\n",
      name, run.starts_ms.size(), run.completed ? 1 : 0, median, median - kTickIntervalMs,
      Percentile(abs_dev, 0.5), Percentile(abs_dev, 0.99), Max(abs_dev), Percentile(run.durations_ms, 0.5),
      Max(run.durations_ms));
  std::fflush(stdout);
}

void BenchCadence(int address_steps) {
  std::printf("\nTick cadence of a whole \"Go to Page/Addr\" (timer loop, 280 ms from each tick's start)\n");
  // From page 0xE address 0x10 to page 0x2 address 0x10 + steps: the start command, four page steps, the
  // address steps and the confirmations.
  SimProcess sim({"--pace", "--page", "0xE", "--addr", "0x10"});
  const std::string& port = sim.WaitForPort();
  Link link(port);
  if (!link.opened())
    throw std::runtime_error("cannot open " + port);
  StartOperation();
  const auto target_addr = static_cast<std::uint8_t>(0x10 + address_steps);
  std::string page_text;
  std::string addr_text;
  std::string data_text;
  const TimedRun run = RunTimer(
      [&] { return korvane::GotoStep(0x2, target_addr, page_text, addr_text, data_text); }, 10000, 600'000);
  PrintCadence("tick_cadence", run);
}

void PrintCpu(const char* name, const char* what, const TimedRun& run, double model_busy_ms_per_tick) {
  const double share = run.cpu_ms / run.wall_ms;
  const double ticks = static_cast<double>(run.starts_ms.size());
  const double model = model_busy_ms_per_tick * ticks / run.wall_ms;
  std::printf(
      "  %-44s wall %7.0f ms  cpu %6.0f ms  = %5.1f %% of a core  | the gaps, if they spun: %5.1f %%"
      " (%zu ticks)\n",
      what, run.wall_ms, run.cpu_ms, 100 * share, 100 * model, run.starts_ms.size());
  std::printf("BENCH name=%s wall_ms=%.0f cpu_ms=%.1f cpu_percent=%.2f gap_model_percent=%.2f ticks=%zu\n",
              name, run.wall_ms, run.cpu_ms, 100 * share, 100 * model, run.starts_ms.size());
  std::fflush(stdout);
}

void BenchCpu(double seconds) {
  std::printf(
      "\nProcessor time of the tool per second of wall time, %.0f s each (getrusage, this process"
      " only)\n",
      seconds);
  std::string page_text;
  std::string addr_text;
  std::string data_text;
  {
    // Responsive: every tick an address-phase tick with a frame: two query gaps + three frame gaps.
    SimProcess sim({"--pace", "--page", "0", "--addr", "0"});
    const std::string& port = sim.WaitForPort();
    Link link(port);
    if (!link.opened())
      throw std::runtime_error("cannot open " + port);
    StartOperation();
    AppState.GotoState = korvane::GotoSeekAddr;
    std::uint8_t page = 0;
    std::uint8_t addr = 0;
    korvane::ReadPageAddr(page, addr);
    const TimedRun run = RunTimer(
        [&] {
          korvane::GotoStep(0, static_cast<std::uint8_t>(AppState.ActualAddr + 100), page_text, addr_text,
                            data_text);
          return false;
        },
        100000, seconds * 1000);
    PrintCpu("cpu_responsive", "responsive adapter (address phase)", run, 5 * kGapMs);
  }
  {
    // Silent: the start command goes out every tick and its acknowledgement never comes.
    SimProcess sim({"--pace", "--drop", "1"});
    const std::string& port = sim.WaitForPort();
    Link link(port);
    if (!link.opened())
      throw std::runtime_error("cannot open " + port);
    StartOperation();
    const TimedRun run = RunTimer([&] { return korvane::GotoStep(0, 0x10, page_text, addr_text, data_text); },
                                  100000, seconds * 1000);
    PrintCpu("cpu_silent", "silent adapter (--drop 1)", run, 3 * kGapMs);
  }
  {
    // No port: COM1 names a path that does not exist, so the open fails and every call finds no port.
    char missing[] = "/tmp/korvane-bench-no-port-XXXXXX";
    const int fd = mkstemp(missing);
    if (fd >= 0) {
      close(fd);
      unlink(missing);
    }
    Link link(missing);
    StartOperation();
    const TimedRun run = RunTimer([&] { return korvane::GotoStep(0, 0x10, page_text, addr_text, data_text); },
                                  100000, seconds * 1000);
    PrintCpu("cpu_no_port", link.opened() ? "no port (BUT IT OPENED?)" : "no port (COM1 -> missing path)",
             run, 3 * kGapMs);
  }
}

void BenchScaling(const std::vector<int>& step_counts) {
  std::printf("\nDuration of \"Change Data\" against its number of steps (timer loop, 3 confirmations)\n");
  for (const int steps : step_counts) {
    SimProcess sim({"--pace", "--page", "0", "--addr", "0", "--fill", "0"});
    const std::string& port = sim.WaitForPort();
    Link link(port);
    if (!link.opened())
      throw std::runtime_error("cannot open " + port);
    StartOperation();
    bool mismatch = false;
    std::string page_text;
    std::string addr_text;
    std::string data_text;
    const auto target = static_cast<std::uint8_t>(steps);
    const TimedRun run =
        RunTimer([&] { return korvane::ChangeStep(0, 0, target, page_text, addr_text, data_text, mismatch); },
                 10000, 600'000);
    const double ticks = static_cast<double>(run.starts_ms.size());
    const double model = ticks * kTickIntervalMs;
    std::printf(
        "  steps %3d  ticks %4zu  completed=%d  duration %9.1f ms  ticks x 280 = %9.1f ms  ratio %.4f"
        "  per step %.1f ms\n",
        steps, run.starts_ms.size(), run.completed ? 1 : 0, run.wall_ms, model, run.wall_ms / model,
        run.wall_ms / steps);
    std::printf(
        "BENCH name=change_data_steps_%d steps=%d ticks=%zu completed=%d duration_ms=%.1f "
        "ticks_x_280_ms=%.1f ratio=%.4f ms_per_step=%.2f\n",
        steps, steps, run.starts_ms.size(), run.completed ? 1 : 0, run.wall_ms, model, run.wall_ms / model,
        run.wall_ms / steps);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string sim_program = korvane::testing::SimBinary();
  int exchanges = 200;
  int cadence_steps = 96;
  double cpu_seconds = 6;
  std::vector<int> steps{1, 16, 128, 255};
  std::string only;

  CLI::App app(
      "The real link and engine over a pseudo-terminal against korvane-sim --pace: timing, cadence, "
      "processor-time and scaling figures.",
      "korvane-bench");
  // Each option takes effect where it stands, so a figure given after --quick overrides the quick one.
  app.add_option("--sim", sim_program,
                 "korvane-sim to start (default: $KORVANE_SIM, or the one built alongside)")
      ->type_name("PATH")
      ->trigger_on_parse();
  app.add_option("--exchanges", exchanges,
                 "exchanges per exchange figure, and frames of the gap figure (default 200)")
      ->type_name("N")
      ->check(CLI::Range(1, 1000000))
      ->trigger_on_parse();
  app.add_option("--cadence-steps", cadence_steps, "address steps of the cadence operation (default 96)")
      ->type_name("N")
      ->check(CLI::Range(0, 255))
      ->trigger_on_parse();
  app.add_option("--cpu-seconds", cpu_seconds, "wall time of each processor-time figure (default 6)")
      ->type_name("S")
      ->check(CLI::Range(1.0, 86400.0))
      ->trigger_on_parse();
  app.add_option("--steps", steps,
                 "data steps of the scaling figures, comma-separated (default 1,16,128,255)")
      ->type_name("LIST")
      ->delimiter(',')
      ->check(CLI::Range(1, 255))
      ->trigger_on_parse();
  app.add_flag_callback(
         "--quick",
         [&] {
           cadence_steps = 24;
           cpu_seconds = 3;
           steps = {1, 16};
         },
         "200 exchanges, 24 cadence steps, 3 s CPU, steps 1,16")
      ->trigger_on_parse();
  app.add_option("--only", only, "one figure only")
      ->type_name("WHAT")
      ->check(CLI::IsMember({"exchange", "gaps", "cadence", "cpu", "scaling"}));
  if (const std::optional<int> status = korvane::bench::ParseOptions(app, argc, argv)) {
    return *status;
  }

  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);

  setenv("KORVANE_SIM", sim_program.c_str(), 1);  // the simulator every SimProcess starts
  std::printf("korvane-bench: simulator %s\n", sim_program.c_str());
  std::printf("model: wire byte %.4f ms, byte gap DelayMs(10) taken as %.1f ms, poll interval %.0f ms\n",
              kWireByteMs, kGapMs, kTickIntervalMs);
  try {
    if (only.empty() || only == "exchange")
      BenchExchanges(exchanges);
    if (only.empty() || only == "gaps")
      BenchGaps(exchanges);
    if (only.empty() || only == "cadence")
      BenchCadence(cadence_steps);
    if (only.empty() || only == "cpu")
      BenchCpu(cpu_seconds);
    if (only.empty() || only == "scaling")
      BenchScaling(steps);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvane-bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
