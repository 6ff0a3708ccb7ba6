#pragma once

#include <cstdint>
#include <vector>

#include "sim/adapter_model.h"
#include "tests/support/fake_serial_system.h"

namespace korvane::testing {

// The simulated adapter's device model behind the fake port: the engine talks to it in process, on the
// virtual clock, with no real waiting.
class AdapterOnFakePort {
 public:
  explicit AdapterOnFakePort(FakeSerialSystem& port, sim::AdapterOptions options = {});

  sim::AdapterModel& model() { return model_; }
  const sim::AdapterModel& model() const { return model_; }
  // While muted the adapter hears nothing and answers nothing, as if unplugged.
  bool muted = false;

  // Command words of the frames the adapter received since the last call.
  std::vector<std::uint16_t> TakeCommands();
  // Moves the virtual clock to the start of the next poll tick, `period_ms` after the previous tick started
  // (or to now, when the tick ran longer than that).
  void NextTick(std::uint32_t period_ms = 280);

 private:
  FakeSerialSystem& port_;
  sim::AdapterModel model_;
  std::size_t commands_seen_ = 0;
  std::uint32_t tick_started_;
};

}  // namespace korvane::testing
