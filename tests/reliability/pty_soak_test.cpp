// Fault soak over a real pseudo-terminal with real timing: the system's serial back end, the link and the
// engine against korvane-sim while it drops replies, refuses acknowledgements, ignores commands, refuses
// status bytes in bursts and answers late (206 ms: after the reply window, before the next tick). Ticks come
// every 280 ms, or back to back when one takes longer.
//
// The simulator's trace is the evidence: every byte it received is fed, with its time stamp, to a device
// model of our own with the same options and fault seed, which therefore makes the same decisions. Each of
// its command frames must read exactly like the trace's frame line (so the replica is known to be in step),
// and from it the test knows where the cursor stood when each command was carried out.
//
// KORVANE_PTY_SOAK_OPERATIONS sets the number of operations (default 6), KORVANE_PTY_SOAK_SEED the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/app_state.h"
#include "common/goto_state.h"
#include "engine/data_adjustment.h"
#include "engine/navigation.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "sim/adapter_model.h"
#include "sim/trace_log.h"
#include "tests/reliability/fault_tally.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_folder.h"

namespace korvane::testing {
namespace {

constexpr std::uint64_t kDefaultOperations = 6;
constexpr std::chrono::milliseconds kTickPeriod{280};
// Far beyond what a nearby target needs with these faults.
constexpr int kTickLimit = 400;

// Unset and empty both give the fallback. Other text is read as decimal up to the first character
// that is not a digit, so "12x" gives 12 and text with no leading number gives 0.
std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// Seventeen significant digits bring a double back unchanged when it is parsed again, so the
// simulator and the replica work with the very same probability. 0.05 goes out as
// 0.050000000000000003.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// `digits` is a minimum width filled with zeros, not a limit: Hex(5, 2) gives $05, Hex(10, 1)
// gives $A, and a larger value is printed in full.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "$%0*X", digits, value);
  return text;
}

// Follows the simulator's trace file as it grows and replays what the simulator received.
class TraceReplica {
 public:
  TraceReplica(std::string path, const sim::AdapterOptions& options)
      : path_(std::move(path)), model_(options) {
    // The counter calls a reply late when its delay exceeds this. Left at 0, it would count every
    // delayed reply, also those with the ordinary delay.
    counter_.reply_delay_ms = options.reply_delay_ms;
  }

  // Reads the lines added since the last call. New command records of the replica are appended to `frames`.
  void CatchUp(std::vector<sim::CommandRecord>& frames, FaultTally& tally) {
    // The file is opened afresh on each call and read from the first byte not yet used. A file
    // that does not exist yet reads as empty and is tried again on the next call.
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(consumed_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The simulator may be in the middle of writing a line, so only text up to the last line end
    // is taken. If the chunk is "a\nb\nc", four bytes are consumed and "c" waits for the next
    // call.
    const std::size_t complete = chunk.rfind('\n');
    if (complete == std::string::npos) {
      return;
    }
    consumed_ += complete + 1;
    std::istringstream lines(chunk.substr(0, complete + 1));
    std::string line;
    while (std::getline(lines, line)) {
      unsigned long long ms = 0, fraction = 0;
      char kind[16] = {};
      unsigned value = 0;
      // The stamp is split at its point; the whole part is the time and the fraction is read only
      // to get past it. Time and kind are required, hence 3, while the hexadecimal value may be
      // absent or unreadable, as on lines that carry no byte.
      if (std::sscanf(line.c_str(), "%llu.%llu %15s %x", &ms, &fraction, kind, &value) < 3) {
        ADD_FAILURE() << "unreadable trace line: " << line;
        continue;
      }
      const std::string what = kind;
      if (what == "in") {
        const std::size_t before = model_.command_log().size();
        // The replica is given the recorded time, not the present one, so it sees the same gaps
        // between bytes as the simulator did, however late the trace is read.
        counter_.Receive(model_, static_cast<std::uint8_t>(value), ms, tally);
        for (std::size_t i = before; i < model_.command_log().size(); ++i) {
          frames.push_back(model_.command_log()[i]);
          expected_frame_lines_.push_back(sim::TraceLog::FrameText(model_.command_log()[i]));
          // Noted at once, because bytes later in the same chunk may move the cursor before the
          // test looks at this frame.
          cursor_at_frame_.push_back({model_.page(), model_.address()});
        }
      } else if (what == "frame") {
        // Dropping the time stamp leaves the text that FrameText must match. Frame lines are
        // paired with the replica's frames by position, so the "in" line of the byte that
        // completes a frame has to come before its "frame" line.
        const std::string text = line.substr(line.find(' ') + 1);
        if (frame_lines_seen_ >= expected_frame_lines_.size()) {
          ADD_FAILURE() << "the trace has a frame the replica did not make: " << text;
        } else if (expected_frame_lines_[frame_lines_seen_] != text) {
          ADD_FAILURE() << "the replica is out of step with the simulator: trace '" << text << "', replica '"
                        << expected_frame_lines_[frame_lines_seen_] << "'";
        }
        // Counted after a failed comparison too, so that one differing line does not shift all
        // later pairs.
        ++frame_lines_seen_;
      }
    }
  }

  const sim::AdapterModel& model() const { return model_; }
  // Where the cursor stood right after the replica's frame number `index` was handled.
  std::pair<std::uint8_t, std::uint8_t> CursorAtFrame(std::size_t index) const {
    // There is no range check: `index` must be below frames_replayed(). An index into the caller's
    // `frames` fits as long as the same vector, empty at the start, is passed to every CatchUp.
    return cursor_at_frame_[index];
  }
  std::size_t frames_replayed() const { return expected_frame_lines_.size(); }

 private:
  std::string path_;
  sim::AdapterModel model_;
  FaultCounter counter_;
  // Offset in the trace file just past the last complete line taken.
  std::size_t consumed_ = 0;
  std::vector<std::string> expected_frame_lines_;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> cursor_at_frame_;
  std::size_t frame_lines_seen_ = 0;
};

struct PtyFigures {
  std::uint64_t operations = 0, completed = 0, ticks = 0, back_to_back = 0;
  std::uint64_t wrong_place = 0, wrong_cells = 0, data_commands_elsewhere = 0, foreign_frames = 0;
  FaultTally faults;
};

class PtySoakTest : public ::testing::Test {
 protected:
  // Runs also when an ASSERT leaves the test early, so neither the link nor the variable reaches
  // the next test. The test's local objects, the simulator among them, are already destroyed by
  // then.
  void TearDown() override {
    CloseLink();
    unsetenv("KORVANE_COM1");
  }
};

// Each round ticks one operation to its end, then replays the trace lines it produced and judges
// the outcome from the replica, not from the texts the engine read back.
TEST_F(PtySoakTest, OperationsOverARealPortEndWhereAskedWhileTheSimulatorMisbehaves) {
  const auto seed = static_cast<std::uint32_t>(EnvNumber("KORVANE_PTY_SOAK_SEED", 1));
  const std::uint64_t operations = EnvNumber("KORVANE_PTY_SOAK_OPERATIONS", kDefaultOperations);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (replay: KORVANE_PTY_SOAK_SEED=" + std::to_string(seed) +
               " KORVANE_PTY_SOAK_OPERATIONS=" + std::to_string(operations) + ")");
  std::mt19937 random(seed);
  // All draws come from this one generator, so their order is part of what a seed means: adding or
  // moving one changes every later target.
  auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };

  // These options reach the simulator as arguments and the replica directly. A fault setting
  // changed here has to be passed on below as well, or the two make different decisions.
  sim::AdapterOptions options;
  options.page = static_cast<std::uint8_t>(below(16));
  options.address = static_cast<std::uint8_t>(below(256));
  options.fill = static_cast<std::uint8_t>(below(256));
  options.faults.drop = 0.05;
  options.faults.late = 0.05;
  options.faults.late_delay_ms = 206;
  options.faults.refuse_ack = 0.05;
  options.faults.ignore = 0.1;
  options.faults.refuse_status = 0.04;
  options.faults.refuse_burst = 3;
  options.faults.seed = seed;

  TempFolder folder;
  const std::string trace = folder.File("trace.log");
  SimProcess simulator({"--page",
                        std::to_string(options.page),
                        "--addr",
                        std::to_string(options.address),
                        "--fill",
                        std::to_string(options.fill),
                        "--drop",
                        Number(options.faults.drop),
                        "--late",
                        Number(options.faults.late),
                        "--late-delay",
                        std::to_string(options.faults.late_delay_ms),
                        "--refuse-ack",
                        Number(options.faults.refuse_ack),
                        "--ignore",
                        Number(options.faults.ignore),
                        "--refuse-status",
                        Number(options.faults.refuse_status),
                        "--refuse-burst",
                        std::to_string(options.faults.refuse_burst),
                        "--seed",
                        std::to_string(seed),
                        "--pace",
                        "--trace",
                        trace});
  simulator.WaitForPort();
  TraceReplica replica(trace, options);

  AppState = TAppState{};
  setenv("KORVANE_COM1", simulator.port_path().c_str(), 1);
  auto component = std::make_unique<platform::TCommPortDriver>();
  ASSERT_TRUE(OpenLink(0, component));

  PtyFigures figures;
  std::vector<sim::CommandRecord> frames;
  // A copy, updated only for cells that were meant to change or were already reported.
  sim::Memory expected_memory = replica.model().memory_image();
  auto next_tick = std::chrono::steady_clock::now() + kTickPeriod;

  for (std::uint64_t done = 0; done < operations; ++done) {
    // A reference to the live replica: up to CatchUp it shows the state after the previous
    // operation, afterwards the result of this one.
    const sim::AdapterModel& model = replica.model();
    // Even operations navigate and odd ones change the byte where the cursor was left. For the
    // page, adding 14 modulo 16 means going back 2, so a draw of 0 to 4 gives -2 to +2: from page
    // 1, a draw of 0 leads to page 15.
    const bool navigate = done % 2 == 0;
    // Targets near the cursor: a few steps each, so that real 280 ms ticks finish in reasonable time.
    const auto page =
        static_cast<std::uint8_t>(navigate ? (model.page() + below(5) + 14) % 16 : model.page());
    // The draw moves the address by -6 to +6 and the cast wraps it within the page: from $02, a
    // draw of 0 gives $FC.
    const auto address =
        static_cast<std::uint8_t>(navigate ? model.address() + below(13) - 6 : model.address());
    const int current = model.memory(model.page(), model.address());
    // Clamped rather than wrapped, so the new value stays within 6 steps: 3 with a draw of 0 gives
    // 0, not 253. The draw is made for navigation too, which does not use it.
    const auto data =
        static_cast<std::uint8_t>(std::clamp(current + static_cast<int>(below(13)) - 6, 0, 255));
    const std::string what = navigate
                                 ? "goto " + Hex(page, 1) + "/" + Hex(address, 2)
                                 : "change " + Hex(page, 1) + "/" + Hex(address, 2) + " := " + Hex(data, 2);
    SCOPED_TRACE("operation " + std::to_string(done) + ": " + what);
    ++figures.operations;

    // AppState is shared, so what the previous operation left there has to be replaced before the
    // first step.
    AppState.GotoState = GotoStart;
    AppState.ConfirmCount = 3;
    bool completed = false;
    bool mismatch = false;
    int ticks = 0;
    while (!completed && !mismatch && ticks < kTickLimit) {
      const auto now = std::chrono::steady_clock::now();
      if (now < next_tick) {
        // Adding to the due time rather than to the present keeps the ticks on an even grid,
        // whatever each one took.
        std::this_thread::sleep_until(next_tick);
        next_tick += kTickPeriod;
      } else {
        ++figures.back_to_back;
        // The grid restarts from now, so lost time is not made up by a burst of ticks. If a tick
        // due at 280 ms can only start at 300 ms, the next is due at 580 ms.
        next_tick = now + kTickPeriod;
      }
      std::string page_text, addr_text, data_text;
      // Only ChangeStep is given `mismatch`, so a navigation can end only by completing or by
      // reaching the tick limit.
      completed = navigate ? GotoStep(page, address, page_text, addr_text, data_text)
                           : ChangeStep(page, address, data, page_text, addr_text, data_text, mismatch);
      ++ticks;
    }
    figures.ticks += static_cast<std::uint64_t>(ticks);
    // Fatal: later operations choose their targets from where this one ended. The summary line is
    // then not printed.
    ASSERT_TRUE(completed) << (mismatch ? "ended in the position mismatch" : "did not end") << " after "
                           << ticks << " ticks";
    ++figures.completed;

    const std::size_t first_new = frames.size();
    replica.CatchUp(frames, figures.faults);
    for (std::size_t i = first_new; i < frames.size(); ++i) {
      const sim::CommandRecord& record = frames[i];
      const bool data_word = record.word == CmdDataUp || record.word == CmdDataDown;
      const bool allowed =
          navigate ? (record.word == CmdStart || record.word == CmdPageUp || record.word == CmdPageDown ||
                      record.word == CmdAddrUp || record.word == CmdAddrDown)
                   : data_word;
      EXPECT_TRUE(record.check_ok) << "a frame with a bad check byte";
      if (!allowed) {
        ++figures.foreign_frames;
        ADD_FAILURE() << "frame " << Hex(record.word, 4) << " sent during " << what;
      }
      const auto cursor = replica.CursorAtFrame(i);
      // Only executed commands count here; one that was not carried out changed no cell, wherever
      // the cursor stood.
      if (data_word && record.executed && (cursor.first != page || cursor.second != address)) {
        ++figures.data_commands_elsewhere;
        ADD_FAILURE() << "SAFETY: data command " << Hex(record.word, 4) << " carried out at "
                      << Hex(cursor.first, 1) << "/" << Hex(cursor.second, 2) << " during " << what;
      }
    }
    EXPECT_EQ(model.page(), page);
    EXPECT_EQ(model.address(), address);
    // Counted once per operation, even if page, address and value are all wrong.
    if (model.page() != page || model.address() != address ||
        (!navigate && model.memory(page, address) != data)) {
      ++figures.wrong_place;
    }
    if (!navigate) {
      EXPECT_EQ(model.memory(page, address), data);
      // The target takes its actual value before the comparison below, so a wrong value there is
      // reported once, by the check above, and not as a stray change. Page 3, address $10 is cell
      // 784.
      expected_memory[page * 256u + address] = model.memory(page, address);
    }
    for (std::size_t i = 0; i < expected_memory.size(); ++i) {
      if (expected_memory[i] != model.memory_image()[i]) {
        ++figures.wrong_cells;
        ADD_FAILURE() << "SAFETY: cell " << Hex(static_cast<unsigned>(i >> 8), 1) << "/"
                      << Hex(static_cast<unsigned>(i & 0xFF), 2) << " changed during " << what;
        // Accepting the stray value after reporting it keeps later operations from being blamed
        // for it.
        expected_memory[i] = model.memory_image()[i];
      }
    }
    EXPECT_EQ(model.store_count(), 0u) << "the store command was carried out";
  }

  std::printf("[soak-pty] seed=%u operations=%" PRIu64 " completed=%" PRIu64 " ticks=%" PRIu64
              " back-to-back=%" PRIu64 " completed-at-wrong-place=%" PRIu64 " wrong-cells=%" PRIu64
              " data-commands-with-cursor-elsewhere=%" PRIu64 " foreign-frames=%" PRIu64 " frames=%" PRIu64
              " faults: dropped=%" PRIu64 " late=%" PRIu64 " refused-ack=%" PRIu64 " ignored=%" PRIu64
              " refused-status=%" PRIu64 "\n",
              seed, figures.operations, figures.completed, figures.ticks, figures.back_to_back,
              figures.wrong_place, figures.wrong_cells, figures.data_commands_elsewhere,
              figures.foreign_frames, figures.faults.frames, figures.faults.dropped, figures.faults.late,
              figures.faults.refused_ack, figures.faults.ignored, figures.faults.refused_status);
  std::fflush(stdout);
  EXPECT_EQ(figures.completed, operations);
  // With no frame replayed, the checks on each frame would have passed without looking at
  // anything.
  EXPECT_GT(replica.frames_replayed(), 0u);
}

}  // namespace
}  // namespace korvane::testing
