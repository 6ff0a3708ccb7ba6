#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial/serial_system.h"

namespace korvane::platform {

// A serial system that passes every call, unchanged, to another one. What watches or steers the calls (a
// trace, a timer, a fault put in at one write) derives from it and overrides only the calls it watches,
// passing them on through inner().
class ForwardingSerialSystem : public SerialSystem {
 public:
  // `inner` stays the caller's and must outlive this one.
  explicit ForwardingSerialSystem(SerialSystem& inner) : inner_(inner) {}
  ForwardingSerialSystem(const ForwardingSerialSystem&) = delete;
  ForwardingSerialSystem& operator=(const ForwardingSerialSystem&) = delete;

  PortOpening OpenPort(const std::string& name) override { return inner_.OpenPort(name); }
  std::vector<ListedPort> ListPorts() override { return inner_.ListPorts(); }
  bool SetQueueSizes(PlatformHandle port, std::uint32_t input_bytes, std::uint32_t output_bytes) override {
    return inner_.SetQueueSizes(port, input_bytes, output_bytes);
  }
  bool GetLineState(PlatformHandle port, LineState& state) override {
    return inner_.GetLineState(port, state);
  }
  bool SetLineState(PlatformHandle port, const LineState& state) override {
    return inner_.SetLineState(port, state);
  }
  bool SetTimeouts(PlatformHandle port, const PortTimeouts& timeouts) override {
    return inner_.SetTimeouts(port, timeouts);
  }
  bool Purge(PlatformHandle port, unsigned what) override { return inner_.Purge(port, what); }
  std::uint32_t BytesWaiting(PlatformHandle port) override { return inner_.BytesWaiting(port); }
  bool WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                  std::uint32_t& written) override {
    return inner_.WriteBytes(port, data, count, written);
  }
  bool ReadBytes(PlatformHandle port, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) override {
    return inner_.ReadBytes(port, data, count, read);
  }
  bool ClosePort(PlatformHandle port) override { return inner_.ClosePort(port); }
  bool DeviceGone(PlatformHandle port) override { return inner_.DeviceGone(port); }
  ModemLines ReadModemLines(PlatformHandle port) override { return inner_.ReadModemLines(port); }
  LineErrorCounts ReadLineErrors(PlatformHandle port) override { return inner_.ReadLineErrors(port); }
  std::uint32_t TickCount() override { return inner_.TickCount(); }
  void SleepUntilShortlyBefore(std::uint32_t tick) override { inner_.SleepUntilShortlyBefore(tick); }
  void SleepUntilByteOrShortlyBefore(PlatformHandle port, std::uint32_t tick) override {
    inner_.SleepUntilByteOrShortlyBefore(port, tick);
  }

 protected:
  SerialSystem& inner() { return inner_; }

 private:
  SerialSystem& inner_;
};

}  // namespace korvane::platform
