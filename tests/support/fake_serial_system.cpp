/*
 * Simulates a serial port in memory: written bytes are logged and handed to the peer at once,
 * delivered bytes wait in a queue sorted by arrival time, and reads hand out only what the virtual
 * clock has reached. Constructing the object installs it as the serial system and destroying it
 * installs null, so its lifetime must cover the code that uses the port. Within this class time
 * moves only through tick readings and sleeps. Port operations check the handle first, and on one
 * that is not open they fail or return empty values.
 */
#include "tests/support/fake_serial_system.h"

#include <algorithm>

namespace korvane::testing {

FakeSerialSystem::FakeSerialSystem() {
  platform::InstallSerialSystem(this);
}

FakeSerialSystem::~FakeSerialSystem() {
  platform::InstallSerialSystem(nullptr);
}

bool FakeSerialSystem::Arrived(const Pending& pending) const {
  // Signed distance, so that arrival times on either side of the counter's wrap compare correctly.
  return static_cast<std::int32_t>(now - pending.at) >= 0;
}

void FakeSerialSystem::Deliver(std::uint8_t byte, std::uint32_t at) {
  // Keep the queue in arrival order; equal times keep the order of delivery.
  auto position = std::find_if(receive_queue_.begin(), receive_queue_.end(), [&](const Pending& queued) {
    return static_cast<std::int32_t>(queued.at - at) > 0;
  });
  // With arrivals at 1005, 1010 and 1010 queued, a byte for 1007 goes before the first 1010 and
  // another for 1010 goes to the end. ReadBytes and the sleep that may end on a byte look only at
  // the front, so they depend on this order.
  receive_queue_.insert(position, Pending{byte, at});
}

std::vector<std::uint8_t> FakeSerialSystem::WrittenBytes() const {
  std::vector<std::uint8_t> bytes;
  for (const auto& entry : written) {
    bytes.push_back(entry.byte);
  }
  return bytes;
}

platform::PortOpening FakeSerialSystem::OpenPort(const std::string& name) {
  calls.push_back("open " + name);
  platform::PortOpening opening;
  // A fake port opens without a device, but a name the rules refuse is refused here too.
  if (!platform::ChooseDeviceToOpen(name, listed_ports, opening) &&
      opening.failure == platform::OpenFailure::NotADevicePath) {
    // Other failures left by the choice are passed over, because each path below sets the failure
    // anew.
    return opening;
  }
  // One port can be open at a time whatever its name: a second name is refused as well until
  // ClosePort.
  if (port_held) {
    opening.failure = platform::OpenFailure::InUse;
    return opening;
  }
  if (std::find(unavailable_ports.begin(), unavailable_ports.end(), name) != unavailable_ports.end()) {
    opening.failure = unavailable_because;
    return opening;
  }
  port_held = true;
  // Each open takes a new number, by default 7 and then 8, so a handle kept from before a close no
  // longer passes IsOpen.
  open_handle_ = next_handle++;
  opening.handle = open_handle_;
  opening.failure = platform::OpenFailure::None;
  opening.low_latency = low_latency;
  return opening;
}

std::vector<platform::ListedPort> FakeSerialSystem::ListPorts() {
  return listed_ports;
}

bool FakeSerialSystem::SetQueueSizes(PlatformHandle port, std::uint32_t input_bytes,
                                     std::uint32_t output_bytes) {
  // Recorded before the handle is checked, so a refused call shows in the log too.
  calls.push_back("queues " + std::to_string(input_bytes) + " " + std::to_string(output_bytes));
  if (!IsOpen(port))
    return false;
  queue_in = input_bytes;
  queue_out = output_bytes;
  return true;
}

bool FakeSerialSystem::GetLineState(PlatformHandle port, platform::LineState& state) {
  calls.push_back("get");
  if (!IsOpen(port))
    return false;
  state = line;
  return true;
}

bool FakeSerialSystem::SetLineState(PlatformHandle port, const platform::LineState& state) {
  calls.push_back("set");
  if (!IsOpen(port))
    return false;
  line = state;
  lines_set.push_back(state);
  return true;
}

bool FakeSerialSystem::SetTimeouts(PlatformHandle port, const platform::PortTimeouts& new_timeouts) {
  calls.push_back("timeouts");
  if (!IsOpen(port))
    return false;
  timeouts = new_timeouts;
  return true;
}

bool FakeSerialSystem::Purge(PlatformHandle port, unsigned what) {
  calls.push_back("purge " + std::to_string(what));
  if (!IsOpen(port))
    return false;
  // The other purge bits have no effect here beyond their place in the call log.
  if ((what & platform::PurgeRxClear) != 0) {
    // Only what has arrived can be discarded; a byte still on its way arrives later.
    receive_queue_.erase(std::remove_if(receive_queue_.begin(), receive_queue_.end(),
                                        [&](const Pending& pending) { return Arrived(pending); }),
                         receive_queue_.end());
  }
  return true;
}

// Counting does not move the clock, so a loop that calls only this never sees a later byte arrive.
std::uint32_t FakeSerialSystem::BytesWaiting(PlatformHandle port) {
  if (!IsOpen(port) || device_gone)
    return 0;
  std::uint32_t waiting = 0;
  for (const Pending& pending : receive_queue_) {
    if (Arrived(pending))
      ++waiting;
  }
  return waiting;
}

bool FakeSerialSystem::WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                                  std::uint32_t& count_written) {
  count_written = 0;
  if (!IsOpen(port) || device_gone)
    return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Logged and counted before the peer runs, so the peer sees this byte in the record and may
    // call Deliver from inside the write. The loop leaves the clock alone, so the bytes of one
    // call share a time unless the peer changes it.
    written.push_back(Written{data[i], now});
    ++count_written;
    if (peer)
      peer(data[i], *this);
  }
  return true;
}

bool FakeSerialSystem::ReadBytes(PlatformHandle port, std::uint8_t* data, std::uint32_t count,
                                 std::uint32_t& read) {
  read = 0;
  ++read_calls;
  if (!IsOpen(port) || device_gone)
    return false;
  // Never waits: a short or empty read still succeeds. With bytes due at 1000 and 1005 and the
  // clock at 1002, a read of two yields one.
  while (read < count && !receive_queue_.empty() && Arrived(receive_queue_.front())) {
    data[read++] = receive_queue_.front().byte;
    receive_queue_.pop_front();
  }
  return true;
}

bool FakeSerialSystem::ClosePort(PlatformHandle port) {
  calls.push_back("close");
  if (!IsOpen(port))
    return false;
  // The receive queue is left as it is, so bytes pending at the close can still be read after the
  // next open.
  port_held = false;
  device_gone = false;
  open_handle_ = InvalidHandleValue;
  return true;
}

bool FakeSerialSystem::DeviceGone(PlatformHandle port) {
  return IsOpen(port) && device_gone;
}

platform::ModemLines FakeSerialSystem::ReadModemLines(PlatformHandle port) {
  return IsOpen(port) ? modem_lines : platform::ModemLines{};
}

platform::LineErrorCounts FakeSerialSystem::ReadLineErrors(PlatformHandle port) {
  return IsOpen(port) ? line_errors : platform::LineErrorCounts{};
}

std::uint32_t FakeSerialSystem::TickCount() {
  ++tick_readings;
  // Returns the time before the step: at 1000 the caller gets 1000 and the clock then stands at
  // 1001.
  return now++;
}

void FakeSerialSystem::SleepUntilShortlyBefore(std::uint32_t tick) {
  sleeps.push_back(tick);
  // Signed distance, as the system's back ends take it: a tick behind the clock, or 2^31 ms or more ahead,
  // is not slept for.
  if (static_cast<std::int32_t>(tick - now) > 1) {
    // For tick 1280 the clock lands on 1279, so the next reading gives 1279 and the one after it
    // 1280.
    now = tick - 1;
  }
}

void FakeSerialSystem::SleepUntilByteOrShortlyBefore(PlatformHandle port, std::uint32_t tick) {
  ++sleeps_for_byte;
  // At 1000 with tick 1050 the wake time is 1049, and a byte due at 1020 brings it forward to
  // 1020. A byte that has already arrived puts it at or behind the clock, which then does not
  // move.
  std::uint32_t wake = tick - 1;
  if (IsOpen(port) && !receive_queue_.empty() &&
      static_cast<std::int32_t>(receive_queue_.front().at - wake) < 0) {
    wake = receive_queue_.front().at;  // the queue is in arrival order
  }
  if (static_cast<std::int32_t>(wake - now) > 0) {
    now = wake;
  }
}

}  // namespace korvane::testing
