// Splits the byte stream from the tool into the exchanges the adapter reacts to. It knows nothing of the
// adapter's state, so it can be driven (and fuzzed) on its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/wire_format.h"

namespace korvane::sim {

enum class ParsedKind {
  kPageAddrQuery,
  kDataQuery,
  kNext,
  kFrame,
};

struct ParsedEvent {
  ParsedKind kind;
  // Only meaningful for kFrame: the command word as received and whether its check byte matched.
  std::uint16_t word = 0;
  bool check_ok = false;

  bool operator==(const ParsedEvent&) const = default;
};

// Framing rules:
// - Outside a frame, 0x69, 0x6A and 0x65 are events of their own, 0xE1 opens a frame, and any other byte
//   is dropped.
// - Once 0xE1 has opened a frame, the next three bytes belong to it whatever their values. The check byte
//   may legitimately be 0xE1 or a query code, so restarting on such a byte would split a good frame.
// - A frame whose next byte comes more than kFrameByteTimeoutMs after its previous byte is abandoned and
//   the late byte is read as if no frame had been open. That way a tool that gave up half-way through a
//   frame only costs that one frame, instead of shifting every later frame by the missing bytes.
class FrameParser {
 public:
  // now_ms must not go backwards; an earlier value is treated as the latest one seen.
  std::optional<ParsedEvent> Feed(std::uint8_t byte, std::uint64_t now_ms);

  bool in_frame() const { return collected_ > 0; }
  std::uint64_t abandoned_frames() const { return abandoned_frames_; }

 private:
  std::array<std::uint8_t, kFrameLength> frame_{};
  std::size_t collected_ = 0;
  std::uint64_t last_byte_ms_ = 0;
  std::uint64_t now_ms_ = 0;
  std::uint64_t abandoned_frames_ = 0;
};

}  // namespace korvane::sim
