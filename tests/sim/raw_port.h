// The test's end of the simulated line: the pseudo-terminal slave opened the way the tool opens its
// serial port (exclusive, raw, 9600 baud), with byte timing like the tool's.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::sim::testing {

class RawPort {
 public:
  // Throws std::runtime_error if the path cannot be opened as a terminal.
  explicit RawPort(const std::string& path);
  RawPort(const RawPort&) = delete;
  RawPort& operator=(const RawPort&) = delete;
  // Gives up exclusive access before closing, as a tidy tool does.
  ~RawPort();

  // Close like a tool that was killed: the exclusive-access flag stays set.
  void LeaveExclusiveOnClose() { clear_exclusive_on_close_ = false; }

  // Bytes with the tool's pause between them.
  void Send(const std::vector<std::uint8_t>& bytes,
            std::chrono::milliseconds gap = std::chrono::milliseconds(10));
  // Up to count bytes, returning early once count have come or the time-out has passed.
  std::vector<std::uint8_t> Receive(std::size_t count, std::chrono::milliseconds timeout);
  // The tool's exchange: the bytes, then whatever arrives within its 200 ms reply window.
  std::vector<std::uint8_t> Exchange(const std::vector<std::uint8_t>& bytes, std::size_t expected_replies);

 private:
  int fd_ = -1;
  bool clear_exclusive_on_close_ = true;
};

// 0 if path can be opened for reading and writing right now, else the errno of the failed open.
int OpenError(const std::string& path);

}  // namespace korvane::sim::testing
