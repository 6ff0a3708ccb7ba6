// The system's own serial back end, passed through unchanged, except at one chosen write: before it goes
// out, the host pulls the emulated USB adapter out of the machine, and the write goes on only once the
// guest's kernel shows the hang-up on the port. So the adapter goes away at a chosen point of an exchange,
// and the link meets a truly unplugged device there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/serial_system.h"

namespace korvane::vm {

class PullBeforeWrite final : public platform::SerialSystem {
 public:
  // `system`: the back end to pass the calls to. `exchange`: the folder the host answers requests in.
  PullBeforeWrite(platform::SerialSystem& system, std::string exchange);

  // The next write that starts with `byte` is the one the adapter is pulled before.
  void Arm(std::uint8_t byte) { armed_ = byte; }
  // Empty until the pull was done; then "done", or what went wrong.
  const std::string& PullOutcome() const { return outcome_; }

  platform::PortOpening OpenPort(const std::string& name) override { return system_.OpenPort(name); }
  std::vector<platform::ListedPort> ListPorts() override { return system_.ListPorts(); }
  bool SetQueueSizes(PlatformHandle port, std::uint32_t input_bytes, std::uint32_t output_bytes) override {
    return system_.SetQueueSizes(port, input_bytes, output_bytes);
  }
  bool GetLineState(PlatformHandle port, platform::LineState& state) override {
    return system_.GetLineState(port, state);
  }
  bool SetLineState(PlatformHandle port, const platform::LineState& state) override {
    return system_.SetLineState(port, state);
  }
  bool SetTimeouts(PlatformHandle port, const platform::PortTimeouts& timeouts) override {
    return system_.SetTimeouts(port, timeouts);
  }
  bool Purge(PlatformHandle port, unsigned what) override { return system_.Purge(port, what); }
  std::uint32_t BytesWaiting(PlatformHandle port) override { return system_.BytesWaiting(port); }
  bool WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                  std::uint32_t& written) override;
  bool ReadBytes(PlatformHandle port, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) override {
    return system_.ReadBytes(port, data, count, read);
  }
  bool ClosePort(PlatformHandle port) override { return system_.ClosePort(port); }
  bool DeviceGone(PlatformHandle port) override { return system_.DeviceGone(port); }
  std::uint32_t TickCount() override { return system_.TickCount(); }
  void SleepUntilShortlyBefore(std::uint32_t tick) override { system_.SleepUntilShortlyBefore(tick); }
  void SleepUntilByteOrShortlyBefore(PlatformHandle port, std::uint32_t tick) override {
    system_.SleepUntilByteOrShortlyBefore(port, tick);
  }

 private:
  platform::SerialSystem& system_;
  std::string exchange_;
  std::optional<std::uint8_t> armed_;
  std::string outcome_;
};

}  // namespace korvane::vm
