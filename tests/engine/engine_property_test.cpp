// Random starts and targets against an adapter that drops replies, answers late and ignores commands. Every
// seed is fixed, so a failure names the seed that replays it.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

#include "common/app_state.h"
#include "common/goto_state.h"
#include "engine/data_adjustment.h"
#include "engine/navigation.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "tests/support/adapter_on_fake_port.h"

namespace korvane::testing {
namespace {

constexpr int kSeeds = 60;
constexpr int kCallLimit = 5000;  // far beyond what any operation needs, even with every fault

struct FaultyRun {
  explicit FaultyRun(sim::AdapterOptions options) : adapter(port, std::move(options)) {
    AppState = TAppState{};
    auto component = std::make_unique<platform::TCommPortDriver>();
    EXPECT_TRUE(OpenLink(0, component));
  }

  // Runs one operation to completion, one step per poll tick; returns the number of calls, or 0 when it did
  // not complete within the limit or ended with a mismatch.
  template <typename StepCall>
  int Operate(StepCall step) {
    AppState.GotoState = GotoStart;
    AppState.ConfirmCount = 3;
    for (int call = 1; call <= kCallLimit; ++call) {
      adapter.NextTick();
      std::string page, addr, data;
      bool mismatch = false;
      if (step(page, addr, data, mismatch))
        return call;
      if (mismatch) {
        ADD_FAILURE() << "mismatch on call " << call << ": read back " << page << " " << addr << " " << data;
        return 0;
      }
    }
    return 0;
  }

  std::set<std::uint16_t> CommandsSince(std::size_t first) {
    std::set<std::uint16_t> words;
    const auto& log = adapter.model().command_log();
    for (std::size_t i = first; i < log.size(); ++i)
      words.insert(log[i].word);
    return words;
  }

  FakeSerialSystem port;
  AdapterOnFakePort adapter;
};

bool Within(const std::set<std::uint16_t>& words, const std::set<std::uint16_t>& allowed) {
  for (const auto word : words) {
    if (allowed.count(word) == 0)
      return false;
  }
  return true;
}

TEST(EnginePropertyTest, OperationsCompleteAtTheTargetDespiteFaults) {
  std::size_t dropped = 0, ignored = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
    auto chance = [&](double most) { return std::uniform_real_distribution<double>(0.0, most)(random); };

    sim::AdapterOptions options;
    options.page = byte() & 0xF;
    options.address = byte();
    options.fill = byte();
    options.faults.drop = chance(0.2);
    options.faults.late = chance(0.1);
    // Late: after the reply window, but before the next exchange begins, which drops it. A reply that comes
    // later still, inside another exchange, cannot be told from that exchange's own reply.
    options.faults.late_delay_ms = 210;
    options.faults.ignore = chance(0.3);
    options.faults.seed = static_cast<std::uint32_t>(seed);
    FaultyRun run(options);
    const std::uint8_t page = byte() & 0xF, address = byte(), data = byte();

    const auto memory_before = run.adapter.model().memory_image();
    std::size_t log_start = run.adapter.model().command_log().size();
    const int goto_calls = run.Operate([&](std::string& p, std::string& a, std::string& d, bool&) {
      return GotoStep(page, address, p, a, d);
    });
    ASSERT_GT(goto_calls, 0) << "navigation did not complete";
    EXPECT_EQ(run.adapter.model().page(), page);
    EXPECT_EQ(run.adapter.model().address(), address);
    EXPECT_EQ(run.adapter.model().memory_image(), memory_before) << "navigation changed memory";
    EXPECT_TRUE(
        Within(run.CommandsSince(log_start), {CmdStart, CmdPageUp, CmdPageDown, CmdAddrUp, CmdAddrDown}));

    log_start = run.adapter.model().command_log().size();
    const int change_calls = run.Operate([&](std::string& p, std::string& a, std::string& d, bool& mismatch) {
      return ChangeStep(page, address, data, p, a, d, mismatch);
    });
    ASSERT_GT(change_calls, 0) << "data adjustment did not complete";
    EXPECT_EQ(run.adapter.model().memory(page, address), data);
    auto expected = memory_before;
    expected[page * 256u + address] = data;
    EXPECT_EQ(run.adapter.model().memory_image(), expected) << "a cell other than the target changed";
    EXPECT_TRUE(Within(run.CommandsSince(log_start), {CmdDataUp, CmdDataDown}));
    for (const auto& command : run.adapter.model().command_log()) {
      dropped += command.answer_dropped ? 1u : 0u;
      ignored += command.ignored() ? 1u : 0u;
    }
  }
  EXPECT_GT(dropped, 0u) << "the faults were not exercised";
  EXPECT_GT(ignored, 0u) << "the faults were not exercised";
}

}  // namespace
}  // namespace korvane::testing
