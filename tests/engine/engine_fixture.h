#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/app_state.h"
#include "common/goto_state.h"
#include "common/readback_texts.h"
#include "engine/data_adjustment.h"
#include "engine/navigation.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "tests/support/adapter_on_fake_port.h"

namespace korvane::testing {

// What one step call did.
struct StepOutcome {
  bool result = false;
  ReadbackTexts texts;
  std::vector<std::uint16_t> commands;  // frames the adapter received during the call
  std::size_t frames_sent = 0;          // frame starts the tool wrote, whether or not anyone heard them
  std::uint8_t goto_state = 0;
  std::uint8_t confirm_count = 0;
};

// The engine against the simulated adapter, in process: one call per virtual poll tick.
class EngineTest : public ::testing::Test {
 protected:
  explicit EngineTest(sim::AdapterOptions options = {}) : adapter(port, std::move(options)) {
    AppState = TAppState{};
    auto component = std::make_unique<platform::TCommPortDriver>();
    EXPECT_TRUE(OpenLink(0, component));
  }

  // What a start button does before the first step.
  static void StartOperation() {
    AppState.GotoState = GotoStart;
    AppState.ConfirmCount = 3;
  }

  StepOutcome Goto(std::uint8_t page, std::uint8_t address) {
    return Step(
        [&](ReadbackTexts& t) { return GotoStep(page, address, t.PageText, t.AddrText, t.DataText); });
  }

  StepOutcome Change(std::uint8_t page, std::uint8_t address, std::uint8_t data, bool& mismatch) {
    return Step([&](ReadbackTexts& t) {
      return ChangeStep(page, address, data, t.PageText, t.AddrText, t.DataText, mismatch);
    });
  }

  template <typename Call>
  StepOutcome Step(Call call) {
    adapter.NextTick();
    const std::size_t written_before = port.written.size();
    StepOutcome outcome;
    outcome.result = call(outcome.texts);
    outcome.commands = adapter.TakeCommands();
    for (std::size_t i = written_before; i < port.written.size(); ++i) {
      if (port.written[i].byte == (CommandCode | FrameCodeBit))
        ++outcome.frames_sent;
    }
    outcome.goto_state = AppState.GotoState;
    outcome.confirm_count = AppState.ConfirmCount;
    return outcome;
  }

  FakeSerialSystem port;
  AdapterOnFakePort adapter;
};

inline std::vector<std::uint16_t> Repeated(std::uint16_t word, std::size_t times) {
  return std::vector<std::uint16_t>(times, word);
}

}  // namespace korvane::testing
