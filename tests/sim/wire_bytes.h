// Byte sequences the tool would send, built independently of the simulator's own parser.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/adapter_model.h"

namespace korvane::sim::testing {

inline std::vector<std::uint8_t> FrameBytes(std::uint16_t word) {
  const auto high = static_cast<std::uint8_t>(word >> 8);
  const auto low = static_cast<std::uint8_t>(word & 0xFF);
  return {0xE1, high, low, static_cast<std::uint8_t>(0xE1 ^ high ^ low)};
}

// Feeds the bytes one after another at the model's current time and collects every reply.
inline std::vector<Reply> Feed(AdapterModel& model, const std::vector<std::uint8_t>& bytes) {
  std::vector<Reply> all;
  for (const std::uint8_t byte : bytes) {
    for (const Reply& reply : model.Receive(byte)) {
      all.push_back(reply);
    }
  }
  return all;
}

inline std::vector<std::uint8_t> ReplyBytes(const std::vector<Reply>& replies) {
  std::vector<std::uint8_t> bytes;
  for (const Reply& reply : replies) {
    bytes.push_back(reply.byte);
  }
  return bytes;
}

inline std::vector<std::uint8_t> FeedBytes(AdapterModel& model, const std::vector<std::uint8_t>& bytes) {
  return ReplyBytes(Feed(model, bytes));
}

}  // namespace korvane::sim::testing
