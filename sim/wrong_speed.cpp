#include "sim/wrong_speed.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "sim/wire_format.h"

namespace korvane::sim {
namespace {

constexpr std::uint64_t kTicksPerBit = 16;
constexpr std::uint64_t kBitsPerFrame = 10;  // start, 8 data, stop
constexpr std::uint64_t kStopBit = kBitsPerFrame - 1;
// The ticks of a bit, counted from its first, whose majority gives its value.
constexpr std::array<std::uint64_t, 3> kVoteTicks{7, 8, 9};

// The sender's line, seen at the receiver's ticks. Time runs in units of 1 / (16 * 9600 * sender_baud) s,
// so both a tick (sender_baud units) and a sender's bit (16 * 9600 units) are whole numbers of them.
class SentLine {
 public:
  SentLine(std::span<const std::uint8_t> bytes, std::uint32_t sender_baud)
      : bytes_(bytes), sender_baud_(sender_baud) {}

  bool High(std::uint64_t tick) const {
    const std::uint64_t bit = tick * sender_baud_ / (kTicksPerBit * kLineBaud);
    const std::uint64_t frame = bit / kBitsPerFrame;
    const std::uint64_t within = bit % kBitsPerFrame;
    if (frame >= bytes_.size() || within == kStopBit) {
      return true;
    }
    if (within == 0) {
      return false;
    }
    return ((bytes_[frame] >> (within - 1)) & 1) != 0;
  }

  // From this tick on the line stays idle.
  std::uint64_t idle_from() const {
    const std::uint64_t units = bytes_.size() * kBitsPerFrame * kTicksPerBit * kLineBaud;
    return (units + sender_baud_ - 1) / sender_baud_;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t sender_baud_;
};

// Bit `index` of the frame that started at tick `start` (0 the start bit, 9 the stop bit).
bool ReadsHigh(const SentLine& line, std::uint64_t start, std::uint64_t index) {
  const std::uint64_t first = start + index * kTicksPerBit;
  const auto high = std::count_if(kVoteTicks.begin(), kVoteTicks.end(),
                                  [&](std::uint64_t tick) { return line.High(first + tick); });
  return high * 2 > static_cast<std::ptrdiff_t>(kVoteTicks.size());
}

// The tick after the one that decides bit `index` of the frame that started at `start`.
std::uint64_t AfterReading(std::uint64_t start, std::uint64_t index) {
  return start + index * kTicksPerBit + kVoteTicks.back() + 1;
}

}  // namespace

bool IsWrongSpeed(std::uint32_t baud) {
  return std::find(kWrongSpeeds.begin(), kWrongSpeeds.end(), baud) != kWrongSpeeds.end();
}

std::vector<std::uint8_t> ReceivedAtLineSpeed(std::span<const std::uint8_t> sent, std::uint32_t sender_baud) {
  if (sender_baud == kLineBaud) {
    return {sent.begin(), sent.end()};
  }
  if (!IsWrongSpeed(sender_baud)) {
    throw std::invalid_argument("no adapter sends at " + std::to_string(sender_baud) + " baud");
  }
  const SentLine line(sent, sender_baud);
  std::vector<std::uint8_t> received;
  std::uint64_t tick = 0;
  while (tick < line.idle_from()) {
    if (line.High(tick)) {
      ++tick;
      continue;
    }
    const std::uint64_t start = tick;
    if (ReadsHigh(line, start, 0)) {
      tick = AfterReading(start, 0);
      continue;
    }
    std::uint8_t byte = 0;
    for (std::uint64_t bit = 0; bit < 8; ++bit) {
      if (ReadsHigh(line, start, bit + 1)) {
        byte = static_cast<std::uint8_t>(byte | (1u << bit));
      }
    }
    received.push_back(byte);
    tick = AfterReading(start, kStopBit);
  }
  return received;
}

}  // namespace korvane::sim
