/*
 * Feeds bytes written to the fake port into the device model, unless muted, and queues its replies
 * at their delays on the port's virtual clock.
 */
#include "tests/support/adapter_on_fake_port.h"

namespace korvane::testing {

AdapterOnFakePort::AdapterOnFakePort(FakeSerialSystem& port, sim::AdapterOptions options)
    : port_(port), model_(std::move(options)), tick_started_(port.now) {
  port_.peer = [this](std::uint8_t byte, FakeSerialSystem& fake) {
    if (muted)
      return;
    for (const sim::Reply& reply : model_.Receive(byte, fake.now)) {
      fake.Deliver(reply.byte, fake.now + reply.delay_ms);
    }
  };
}

std::vector<std::uint16_t> AdapterOnFakePort::TakeCommands() {
  std::vector<std::uint16_t> words;
  const auto& log = model_.command_log();
  for (; commands_seen_ < log.size(); ++commands_seen_) {
    words.push_back(log[commands_seen_].word);
  }
  return words;
}

void AdapterOnFakePort::NextTick(std::uint32_t period_ms) {
  const std::uint32_t due = tick_started_ + period_ms;
  // The signed distance holds across the counter's wrap. With a tick started at 1000 and a period
  // of 280, a clock at 1100 jumps to 1280, while one at 1300 stays and the next tick starts there.
  if (static_cast<std::int32_t>(due - port_.now) > 0) {
    port_.now = due;
  }
  tick_started_ = port_.now;
}

}  // namespace korvane::testing
