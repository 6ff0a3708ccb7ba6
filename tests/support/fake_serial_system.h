#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial/serial_system.h"

namespace korvane::testing {

// A serial system with no hardware and no real time. The clock is virtual: every reading of the tick counter
// moves it on by one millisecond, so a busy-wait ends after a predictable number of readings and costs no
// real time. A sleep until shortly before a tick moves the clock to one reading before it, or, when it may
// end on a byte, to the arrival of the next byte if that comes sooner. Bytes the tool writes go to `peer`,
// which answers through Deliver() with a time at which each reply byte arrives.
class FakeSerialSystem final : public platform::SerialSystem {
 public:
  struct Written {
    std::uint8_t byte;
    std::uint32_t at;  // clock when the write was made
  };
  using Peer = std::function<void(std::uint8_t byte, FakeSerialSystem& port)>;

  FakeSerialSystem();
  ~FakeSerialSystem() override;
  FakeSerialSystem(const FakeSerialSystem&) = delete;
  FakeSerialSystem& operator=(const FakeSerialSystem&) = delete;

  // The byte arrives in the receive queue at `at` (the current time by default).
  void Deliver(std::uint8_t byte, std::uint32_t at);
  void Deliver(std::uint8_t byte) { Deliver(byte, now); }

  std::vector<std::uint8_t> WrittenBytes() const;

  platform::PortOpening OpenPort(const std::string& name) override;
  std::vector<platform::ListedPort> ListPorts() override;
  bool SetQueueSizes(PlatformHandle port, std::uint32_t input_bytes, std::uint32_t output_bytes) override;
  bool GetLineState(PlatformHandle port, platform::LineState& state) override;
  bool SetLineState(PlatformHandle port, const platform::LineState& state) override;
  bool SetTimeouts(PlatformHandle port, const platform::PortTimeouts& timeouts) override;
  bool Purge(PlatformHandle port, unsigned what) override;
  std::uint32_t BytesWaiting(PlatformHandle port) override;
  bool WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                  std::uint32_t& written) override;
  bool ReadBytes(PlatformHandle port, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) override;
  bool ClosePort(PlatformHandle port) override;
  bool DeviceGone(PlatformHandle port) override;
  platform::ModemLines ReadModemLines(PlatformHandle port) override;
  platform::LineErrorCounts ReadLineErrors(PlatformHandle port) override;
  std::uint32_t TickCount() override;
  void SleepUntilShortlyBefore(std::uint32_t tick) override;
  void SleepUntilByteOrShortlyBefore(PlatformHandle port, std::uint32_t tick) override;

  // Clock and peer.
  std::uint32_t now = 1000;
  Peer peer;

  // Opening: names that fail to open, why they fail, and what happened.
  std::vector<std::string> unavailable_ports;
  platform::OpenFailure unavailable_because = platform::OpenFailure::NoSuchDevice;
  // The ports the system lists (the fallback of the port mapping rules).
  std::vector<platform::ListedPort> listed_ports;
  bool port_held = false;  // a handle from OpenPort has not been closed yet (opens are exclusive)
  // What an open that succeeds reports of the driver's low-latency mode.
  platform::LowLatency low_latency = platform::LowLatency::NotAsked;
  // The open port's device has gone away (unplugged): the handle passes nothing and reports it gone. Set by
  // Unplug(); a later open succeeds again unless the name is made unavailable.
  bool device_gone = false;
  void Unplug() { device_gone = true; }
  PlatformHandle next_handle = 7;
  // What the open port's driver reports of DTR and RTS, and the receive errors it has counted (neither known
  // unless a test says so, as on a pseudo-terminal).
  platform::ModemLines modem_lines;
  platform::LineErrorCounts line_errors;

  // A record of every call, in order, as text ("open Com1", "setup 20 20", "get", "set", "purge 15", ...),
  // for tests of the order of the configuration steps.
  std::vector<std::string> calls;
  platform::LineState line;                    // the port's current line state
  std::vector<platform::LineState> lines_set;  // every state given to SetLineState, in order
  platform::PortTimeouts timeouts;
  std::uint32_t queue_in = 0, queue_out = 0;

  std::vector<Written> written;
  std::uint32_t read_calls = 0;
  std::uint32_t tick_readings = 0;
  // The tick each sleep was asked to end shortly before, in order, and how many of them could end on a byte.
  std::vector<std::uint32_t> sleeps;
  std::uint32_t sleeps_for_byte = 0;

 private:
  struct Pending {
    std::uint8_t byte;
    std::uint32_t at;
  };
  bool IsOpen(PlatformHandle port) const { return port_held && port == open_handle_; }
  bool Arrived(const Pending& pending) const;

  PlatformHandle open_handle_ = InvalidHandleValue;
  std::deque<Pending> receive_queue_;
};

}  // namespace korvane::testing
