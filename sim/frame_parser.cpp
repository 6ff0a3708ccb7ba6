/*
 * Turns each byte into at most one event, with collected_ serving both as the write index into
 * frame_ and as the sign that a frame is open.
 */
#include "sim/frame_parser.h"

namespace korvane::sim {

std::optional<ParsedEvent> FrameParser::Feed(std::uint8_t byte, std::uint64_t now_ms) {
  if (now_ms > now_ms_) {
    now_ms_ = now_ms;
  }
  // A gap of 100 ms still continues the frame; at 101 ms the late byte goes on to the switch.
  if (collected_ > 0 && now_ms_ - last_byte_ms_ > kFrameByteTimeoutMs) {
    collected_ = 0;
    ++abandoned_frames_;
  }
  last_byte_ms_ = now_ms_;

  if (collected_ > 0) {
    frame_[collected_++] = byte;
    if (collected_ < kFrameLength) {
      return std::nullopt;
    }
    collected_ = 0;
    ParsedEvent event{ParsedKind::kFrame};
    // Bytes E1 FF 67 79 give word 0xFF67 with check_ok true; a wrong check byte still yields a
    // kFrame event.
    event.word = static_cast<std::uint16_t>((frame_[1] << 8) | frame_[2]);
    event.check_ok = frame_[3] == FrameCheck(frame_[0], frame_[1], frame_[2]);
    return event;
  }

  switch (byte) {
    case kQueryPageAddr:
      return ParsedEvent{ParsedKind::kPageAddrQuery};
    case kQueryData:
      return ParsedEvent{ParsedKind::kDataQuery};
    case kQueryNext:
      return ParsedEvent{ParsedKind::kNext};
    case kFrameStart:
      frame_[0] = byte;
      collected_ = 1;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace korvane::sim
