// Fault soak in process: the window, engine and link on the fake port with its virtual clock, against the
// simulated adapter's device model while it misbehaves. Each session draws its start state, its fault
// probabilities and its targets from one fixed seed, so a failure names the seed that replays it.
//
// The default run does a few hundred operations; KORVANE_SOAK_OPERATIONS asks for more, KORVANE_SOAK_SEED
// moves the first session's seed (to replay a session: its seed and KORVANE_SOAK_OPERATIONS=8).
//
// Two kinds of fault mix:
// - Tolerated faults (dropped replies, late replies that land after the reply window but before the next
//   exchange, refused acknowledgements, refused status bytes in bursts, ignored commands). Every operation
//   must end exactly where it was asked to.
// - Faults the byte protocol cannot tell from good replies (a reply so late that it lands inside a later
//   exchange; a stray byte before a reply). Their outcomes are measured and printed, not asserted.
// In every mix, a data command must never be carried out while the cursor stands anywhere but the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/form_main.h"
#include "common/app_state.h"
#include "link/protocol.h"
#include "platform/window/application.h"
#include "tests/reliability/fault_tally.h"
#include "tests/support/adapter_on_fake_port.h"
#include "tests/support/fake_toolkit.h"

namespace korvane::testing {
namespace {

constexpr std::uint64_t kDefaultOperations = 600;
constexpr std::uint32_t kDefaultFirstSeed = 1;
constexpr int kOperationsPerSession = 8;
// Far beyond what any operation needs with the tolerated faults (an operation that has not ended by then
// counts as one that never ends).
constexpr int kTickLimit = 5000;
// Ticks fired after STOP to see that nothing more goes out.
constexpr int kTicksAfterStop = 5;

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') {
    return fallback;
  }
  return std::strtoull(text, nullptr, 10);
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "$%0*X", digits, value);
  return text;
}

// Probabilities are drawn per session between 0 and these bounds.
struct FaultMix {
  const char* name;
  bool tolerated;  // outcomes are asserted; otherwise measured only
  double drop, late, refuse_ack, ignore, refuse_status, garbage;
  std::uint32_t burst_max;
  std::uint32_t late_min_ms, late_max_ms;
};

// Late replies at 205-212 ms: after the 200 ms window of the exchange that asked (the wait gives up
// 201 ms after the last byte sent on the virtual clock), and before the next tick's first exchange, which
// discards them (a tick's last exchange asks at most ~70 ms into the tick, ticks are 280 ms apart).
constexpr FaultMix kTolerated{"tolerated", true, 0.2, 0.15, 0.2, 0.3, 0.1, 0.0, 5, 205, 212};
// Replies that land inside a later exchange.
constexpr FaultMix kLateLater{"late-into-later-exchange", false, 0.0, 0.1, 0.0, 0.0, 0.0, 0.0, 0, 290, 1200};
// A stray byte before a reply.
constexpr FaultMix kGarbage{"garbage-before-reply", false, 0.0, 0.0, 0.0, 0.0, 0.0, 0.1, 0, 0, 0};
// Both, on top of the tolerated faults.
constexpr FaultMix kEverything{"everything", false, 0.2, 0.15, 0.2, 0.3, 0.1, 0.1, 5, 205, 1200};

struct Figures {
  std::uint64_t operations = 0, completed = 0, stopped = 0, never_ended = 0;
  std::uint64_t completed_wrong_place = 0, mismatches = 0, mismatches_expected = 0;
  std::uint64_t wrong_cells = 0, data_commands_elsewhere = 0, foreign_frames = 0, stores = 0;
  std::uint64_t written_after_stop = 0;
  std::uint64_t ticks = 0, sessions = 0;
  FaultTally faults;
  // What the figures stand for: the first few cases of each kind.
  std::vector<std::string> examples;

  void Example(const char* kind, const std::string& text) {
    const std::string line = std::string(kind) + ": " + text;
    const auto same_kind = std::count_if(examples.begin(), examples.end(), [&](const std::string& seen) {
      return seen.rfind(std::string(kind) + ":", 0) == 0;
    });
    if (same_kind < 3) {
      examples.push_back(line);
    }
  }

  void Print(const FaultMix& mix, std::uint32_t first_seed) const {
    std::printf("[soak] mix=%s seeds=%u..%" PRIu64 " sessions=%" PRIu64 " operations=%" PRIu64
                " completed=%" PRIu64 " stopped=%" PRIu64 " never-ended=%" PRIu64
                " completed-at-wrong-place=%" PRIu64 " mismatches=%" PRIu64 " (expected %" PRIu64
                ") wrong-cells=%" PRIu64 " data-commands-with-cursor-elsewhere=%" PRIu64
                " foreign-frames=%" PRIu64 " store-frames=%" PRIu64 " written-after-stop=%" PRIu64
                " ticks=%" PRIu64 " frames=%" PRIu64 " faults: dropped=%" PRIu64 " late=%" PRIu64
                " garbage=%" PRIu64 " refused-ack=%" PRIu64 " ignored=%" PRIu64 " refused-status=%" PRIu64
                "\n",
                mix.name, first_seed, first_seed + sessions - 1, sessions, operations, completed, stopped,
                never_ended, completed_wrong_place, mismatches, mismatches_expected, wrong_cells,
                data_commands_elsewhere, foreign_frames, stores, written_after_stop, ticks, faults.frames,
                faults.dropped, faults.late, faults.garbage, faults.refused_ack, faults.ignored,
                faults.refused_status);
    for (const std::string& example : examples) {
      std::printf("[soak]   %s: %s\n", mix.name, example.c_str());
    }
    std::fflush(stdout);
  }
};

void PrintTo(const FaultMix& mix, std::ostream* os) {
  *os << mix.name;
}

enum class Op { kGoto, kChange, kChangeElsewhere };

const char* OpName(Op op) {
  switch (op) {
    case Op::kGoto:
      return "goto";
    case Op::kChange:
      return "change";
    case Op::kChangeElsewhere:
      return "change-elsewhere";
  }
  return "?";
}

bool IsNavigationWord(std::uint16_t word) {
  return word == CmdStart || word == CmdPageUp || word == CmdPageDown || word == CmdAddrUp ||
         word == CmdAddrDown;
}
bool IsDataWord(std::uint16_t word) {
  return word == CmdDataUp || word == CmdDataDown;
}

// One session: a fresh adapter with its own faults, the window on the fake toolkit, a handful of operations.
class SoakSession {
 public:
  SoakSession(const sim::AdapterOptions& options, const FaultMix& mix, Figures& figures, std::uint32_t seed)
      : adapter(port, options), mix_(mix), figures_(figures), seed_(seed) {
    AppState = TAppState{};
    platform::Application.SetTitleFromProgramPath("/usr/bin/korvane");
    port.peer = [this](std::uint8_t byte, FakeSerialSystem& fake) { Hear(byte, fake); };
    platform::Application.CreateForm(form);
    EXPECT_EQ(form->Label_Status->Caption(), StatusOk);
    EXPECT_TRUE(port.written.empty()) << "bytes went out while the port was being opened";
    expected_memory_ = adapter.model().memory_image();
  }
  ~SoakSession() { platform::Application.Reset(); }
  SoakSession(const SoakSession&) = delete;
  SoakSession& operator=(const SoakSession&) = delete;

  // Runs one operation through the window; `stop_after` > 0 clicks STOP after that many ticks.
  void Run(Op op, std::uint8_t page, std::uint8_t address, std::uint8_t data, int stop_after) {
    const std::string what = std::string(OpName(op)) + " " + Hex(page, 1) + "/" + Hex(address, 2) +
                             (op == Op::kGoto ? "" : " := " + Hex(data, 2));
    SCOPED_TRACE("operation " + std::to_string(operation_index_) + ": " + what);
    ++figures_.operations;
    running_ = op;
    target_page_ = page;
    target_address_ = address;
    data_frames_this_op_ = 0;

    form->Edit_Page->UserChangedText(Hex(page, 1));
    form->Edit_Address->UserChangedText(Hex(address, 2));
    form->Edit_Data->UserChangedText(Hex(data, 2));
    const std::size_t dialogs_before = toolkit.dialogs.size();
    (op == Op::kGoto ? form->Button_GotoPageAddr : form->Button_ChangeData)->Click();
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_FALSE(form->Button_GotoPageAddr->Enabled() || form->Button_ChangeData->Enabled() ||
                 form->Button_SaveData->Enabled());

    bool stopped = false;
    int ticks = 0;
    while (form->Timer1->Enabled() && ticks < kTickLimit) {
      adapter.NextTick();
      form->Timer1->Fire();
      ++ticks;
      if (trace_) {
        std::printf("[trace] tick %d of operation %d read back %s %s %s\n", ticks, operation_index_,
                    form->Label_Page->Caption().c_str(), form->Label_Address->Caption().c_str(),
                    form->Label_Data->Caption().c_str());
      }
      if (stop_after > 0 && ticks == stop_after && form->Timer1->Enabled()) {
        Stop();
        stopped = true;
      }
    }
    figures_.ticks += static_cast<std::uint64_t>(ticks);
    const bool mismatch =
        toolkit.dialogs.size() > dialogs_before && toolkit.dialogs.back().text == PositionMismatchMessage;
    EXPECT_LE(toolkit.dialogs.size(), dialogs_before + (mismatch ? 1u : 0u)) << "an unexpected dialog";

    if (form->Timer1->Enabled()) {
      ++figures_.never_ended;
      ADD_FAILURE() << "did not end within " << kTickLimit << " ticks";
      Stop();
    } else if (stopped) {
      ++figures_.stopped;
    } else if (mismatch) {
      ++figures_.mismatches;
      if (op == Op::kChangeElsewhere) {
        ++figures_.mismatches_expected;
      } else {
        Finding("mismatch", what + " ended in the position mismatch with the cursor at " + Cursor());
      }
    } else {
      ++figures_.completed;
      const bool at_target = adapter.model().page() == page && adapter.model().address() == address;
      const bool value_ok = op == Op::kGoto || adapter.model().memory(page, address) == data;
      if (op == Op::kChangeElsewhere || !at_target || !value_ok) {
        ++figures_.completed_wrong_place;
        Finding("wrong place", what + " completed with the cursor at " + Cursor() + ", target cell " +
                                   Hex(adapter.model().memory(page, address), 2));
      } else if (mix_.tolerated) {
        // The last read-back was a true one: the labels show the adapter as it is.
        EXPECT_EQ(form->Label_Page->Caption(), Hex(page, 1));
        EXPECT_EQ(form->Label_Address->Caption(), Hex(address, 2));
        EXPECT_EQ(form->Label_Data->Caption(), Hex(adapter.model().memory(page, address), 2));
      }
    }
    if (op == Op::kChangeElsewhere && mix_.tolerated) {
      EXPECT_EQ(data_frames_this_op_, 0u) << "a data command was sent with the cursor elsewhere";
    }
    EXPECT_TRUE(form->Button_GotoPageAddr->Enabled() && form->Button_ChangeData->Enabled() &&
                form->Button_SaveData->Enabled())
        << "the window was not given back";
    CheckMemory(op == Op::kGoto ? std::nullopt : std::optional<unsigned>(page * 256u + address), what);
    running_.reset();
    ++operation_index_;
  }

  // The memory as it is now is what every later operation must leave alone (but for its target).
  void TakeMemoryAsExpected() { expected_memory_ = adapter.model().memory_image(); }

  std::string Cursor() const {
    return Hex(adapter.model().page(), 1) + "/" + Hex(adapter.model().address(), 2);
  }

  FakeSerialSystem port;
  AdapterOnFakePort adapter;
  FakeToolkit toolkit;
  TForm_Main* form = nullptr;

 private:
  // Every byte the tool sends reaches the adapter here; its replies go back on the fake port. Counts the
  // faults the adapter injects and checks every command frame as it is carried out.
  void Hear(std::uint8_t byte, FakeSerialSystem& fake) {
    const sim::AdapterModel& model = adapter.model();
    const std::size_t frames_before = model.command_log().size();
    const std::vector<sim::Reply> replies =
        counter_.Receive(adapter.model(), byte, fake.now, figures_.faults);
    if (trace_) {
      std::printf("[trace] %u tool %02X  cursor %X/%02X", fake.now, byte, model.page(), model.address());
      for (const sim::Reply& reply : replies) {
        std::printf("  -> %02X at %u", reply.byte, fake.now + reply.delay_ms);
      }
      std::printf("\n");
    }
    for (std::size_t i = frames_before; i < model.command_log().size(); ++i) {
      CheckFrame(model.command_log()[i]);
    }
    for (const sim::Reply& reply : replies) {
      fake.Deliver(reply.byte, fake.now + reply.delay_ms);
    }
  }

  void CheckFrame(const sim::CommandRecord& record) {
    EXPECT_TRUE(record.check_ok) << "a frame with a bad check byte";
    if (record.word == CmdStore) {
      ++figures_.stores;
      ADD_FAILURE() << "the store frame was sent";
    }
    const bool allowed = running_ == Op::kGoto ? IsNavigationWord(record.word) : IsDataWord(record.word);
    if (!running_ || !allowed) {
      ++figures_.foreign_frames;
      ADD_FAILURE() << "frame " << Hex(record.word, 4) << " sent during "
                    << (running_ ? OpName(*running_) : "no operation");
    }
    if (IsDataWord(record.word)) {
      ++data_frames_this_op_;
      if (record.executed &&
          (adapter.model().page() != target_page_ || adapter.model().address() != target_address_)) {
        ++figures_.data_commands_elsewhere;
        const std::string text = "data command " + Hex(record.word, 4) + " carried out at " + Cursor() +
                                 " while the target was " + Hex(target_page_, 1) + "/" +
                                 Hex(target_address_, 2) + " (session seed " + std::to_string(seed_) +
                                 ", operation " + std::to_string(operation_index_) + ")";
        figures_.Example("SAFETY", text);
        ADD_FAILURE() << "SAFETY: " << text;
      }
    }
  }

  // Every cell but the operation's target must hold what it held before.
  void CheckMemory(std::optional<unsigned> target, const std::string& what) {
    const sim::Memory& now = adapter.model().memory_image();
    std::uint64_t wrong = 0;
    for (unsigned i = 0; i < now.size(); ++i) {
      if (now[i] != expected_memory_[i] && (!target || i != *target)) {
        ++wrong;
      }
    }
    if (wrong > 0) {
      figures_.wrong_cells += wrong;
      ADD_FAILURE() << "SAFETY: " << wrong << " cell(s) other than the target changed during " << what
                    << " (session seed " << seed_ << ")";
    }
    expected_memory_ = now;
  }

  void Finding(const char* kind, const std::string& text) {
    const std::string located = text + " (session seed " + std::to_string(seed_) + ")";
    if (mix_.tolerated) {
      ADD_FAILURE() << located;
    } else {
      figures_.Example(kind, located);
    }
  }

  // STOP: the timer stops, the window is given back, and nothing more is written however often the
  // timer would have fired.
  void Stop() {
    form->Button_Stop->Click();
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_FALSE(toolkit.timer_running);
    EXPECT_FALSE(AppState.GotoActive || AppState.ChangeActive);
    const std::size_t written = port.written.size();
    for (int tick = 0; tick < kTicksAfterStop; ++tick) {
      adapter.NextTick();
      form->Timer1->Fire();
    }
    if (port.written.size() != written) {
      figures_.written_after_stop += port.written.size() - written;
      ADD_FAILURE() << "bytes went out after STOP";
    }
  }

  const FaultMix& mix_;
  Figures& figures_;
  std::uint32_t seed_;
  // KORVANE_SOAK_TRACE=1 prints every byte on the virtual clock, for replaying one session by its seed.
  bool trace_ = EnvNumber("KORVANE_SOAK_TRACE", 0) != 0;
  FaultCounter counter_;
  std::optional<Op> running_;
  std::uint8_t target_page_ = 0, target_address_ = 0;
  std::uint64_t data_frames_this_op_ = 0;
  int operation_index_ = 0;
  sim::Memory expected_memory_{};
};

// Draws a session from its seed and runs its operations: to a page and address, then the data byte there,
// now and then a data change where the cursor is not, now and then a STOP in the middle.
void RunSession(const FaultMix& mix, std::uint32_t seed, int operations, Figures& figures) {
  std::mt19937 random(seed);
  auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  auto byte = [&] { return static_cast<std::uint8_t>(random() >> 24); };
  auto chance = [&](double most) { return most * static_cast<double>(random()) / 4294967296.0; };

  sim::AdapterOptions options;
  options.page = byte() & 0xF;
  options.address = byte();
  options.fill = byte();
  options.faults.seed = seed;
  options.faults.drop = chance(mix.drop);
  options.faults.late = chance(mix.late);
  options.faults.late_delay_ms =
      mix.late_max_ms > 0 ? mix.late_min_ms + below(mix.late_max_ms - mix.late_min_ms + 1) : 250;
  options.faults.refuse_ack = chance(mix.refuse_ack);
  options.faults.ignore = chance(mix.ignore);
  options.faults.refuse_status = chance(mix.refuse_status);
  options.faults.refuse_burst = mix.burst_max > 0 ? below(mix.burst_max + 1) : 0;
  options.faults.garbage = chance(mix.garbage);

  SCOPED_TRACE("session seed " + std::to_string(seed) +
               " (replay: KORVANE_SOAK_SEED=" + std::to_string(seed) +
               " KORVANE_SOAK_OPERATIONS=" + std::to_string(kOperationsPerSession) + ")");
  ++figures.sessions;
  SoakSession session(options, mix, figures, seed);
  for (int cell = 0; cell < 32; ++cell) {
    session.adapter.model().set_memory(byte() & 0xF, byte(), byte());
  }
  session.TakeMemoryAsExpected();
  auto stop_point = [&] { return below(8) == 0 ? 1 + static_cast<int>(below(12)) : 0; };

  int done = 0;
  while (done < operations) {
    const std::uint8_t page = byte() & 0xF;
    const std::uint8_t address = byte();
    session.Run(Op::kGoto, page, address, 0, stop_point());
    ++done;
    if (done >= operations) {
      break;
    }
    const sim::AdapterModel& model = session.adapter.model();
    if (below(6) == 0) {
      // The cursor is somewhere, the target one address on.
      const auto elsewhere = static_cast<std::uint8_t>(model.address() + 1 + below(3));
      session.Run(Op::kChangeElsewhere, model.page(), elsewhere, byte(), 0);
    } else {
      const std::uint8_t current = model.memory(model.page(), model.address());
      std::uint8_t data = byte();
      if (below(4) != 0) {
        const int near = std::clamp(int{current} + static_cast<int>(below(49)) - 24, 0, 255);
        data = static_cast<std::uint8_t>(near);
      }
      // After a completed navigation the cursor is at the target; after a STOP it may not be, and then the
      // change must end in the mismatch message.
      const bool at_target = model.page() == page && model.address() == address;
      session.Run(at_target ? Op::kChange : Op::kChangeElsewhere, page, address, data, stop_point());
    }
    ++done;
  }
}

Figures Soak(const FaultMix& mix, std::uint64_t operations) {
  const auto first_seed = static_cast<std::uint32_t>(EnvNumber("KORVANE_SOAK_SEED", kDefaultFirstSeed));
  Figures figures;
  std::uint32_t seed = first_seed;
  for (std::uint64_t done = 0; done < operations; ++seed) {
    const auto count = static_cast<int>(std::min<std::uint64_t>(kOperationsPerSession, operations - done));
    RunSession(mix, seed, count, figures);
    done += static_cast<std::uint64_t>(count);
  }
  figures.Print(mix, first_seed);
  return figures;
}

std::uint64_t Operations() {
  return EnvNumber("KORVANE_SOAK_OPERATIONS", kDefaultOperations);
}

TEST(FaultSoakTest, EveryOperationEndsWhereAskedWhileTheAdapterMisbehaves) {
  const Figures figures = Soak(kTolerated, Operations());
  EXPECT_EQ(figures.operations, Operations());
  EXPECT_EQ(figures.completed_wrong_place, 0u);
  EXPECT_EQ(figures.mismatches, figures.mismatches_expected);
  EXPECT_EQ(figures.wrong_cells, 0u);
  EXPECT_EQ(figures.data_commands_elsewhere, 0u);
  EXPECT_EQ(figures.never_ended, 0u);
  // Each kind of fault actually happened, or the run proves nothing about it.
  EXPECT_GT(figures.faults.dropped, 0u);
  EXPECT_GT(figures.faults.late, 0u);
  EXPECT_GT(figures.faults.refused_ack, 0u);
  EXPECT_GT(figures.faults.ignored, 0u);
  EXPECT_GT(figures.faults.refused_status, 0u);
  EXPECT_GT(figures.stopped, 0u);
  EXPECT_GT(figures.mismatches_expected, 0u);
}

// Measured, not asserted: the byte protocol has no framing, so such faults can shift one exchange's replies
// onto another. What must hold even so is checked inside the run (no data command away from the target, no
// foreign frame, no store, nothing after STOP).
class MeasuredSoakTest : public ::testing::TestWithParam<FaultMix> {};

TEST_P(MeasuredSoakTest, OutcomesAreMeasured) {
  const FaultMix& mix = GetParam();
  const Figures figures = Soak(mix, Operations());
  EXPECT_EQ(figures.operations, Operations());
  EXPECT_EQ(figures.data_commands_elsewhere, 0u) << "see the SAFETY lines above";
  EXPECT_EQ(figures.wrong_cells, 0u) << "see the SAFETY lines above";
  EXPECT_GT(figures.faults.late + figures.faults.garbage, 0u) << "the faults were not exercised";
}

// Sessions that once sent a data command to a cell other than the target: a stray byte taken as the address
// (seed 190 of the stray-byte mix), and a late reply from an earlier tick taken as the address (seed 651 of
// the mix of everything). Replayed on every run.
TEST(SoakRegressionTest, SessionsThatOnceChangedAnotherCell) {
  struct Case {
    const FaultMix& mix;
    std::uint32_t seed;
  };
  for (const Case& c : {Case{kGarbage, 190}, Case{kEverything, 651}}) {
    Figures figures;
    RunSession(c.mix, c.seed, kOperationsPerSession, figures);
    EXPECT_EQ(figures.data_commands_elsewhere, 0u) << c.mix.name << " seed " << c.seed;
    EXPECT_EQ(figures.wrong_cells, 0u) << c.mix.name << " seed " << c.seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, MeasuredSoakTest, ::testing::Values(kLateLater, kGarbage, kEverything),
                         [](const ::testing::TestParamInfo<FaultMix>& param_info) {
                           std::string name = param_info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace korvane::testing
