// Byte values of the adapter's side of the serial protocol. Every other file of the simulator takes them
// from here, so the wire format is written down exactly once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::sim {

// The line runs at this speed, 8 data bits, no parity, one stop bit.
inline constexpr std::uint32_t kLineBaud = 9600;

inline constexpr std::uint8_t kQueryPageAddr = 0x69;
inline constexpr std::uint8_t kQueryData = 0x6A;
inline constexpr std::uint8_t kQueryNext = 0x65;

// First byte of every command frame; the frame is this byte, the command word (high byte first) and a
// check byte that is the XOR of the three bytes before it.
inline constexpr std::uint8_t kFrameStart = 0xE1;
inline constexpr std::size_t kFrameLength = 4;

inline constexpr std::uint8_t kAck = 0x01;
inline constexpr std::uint8_t kNak = 0x00;

inline constexpr std::uint8_t kDefaultStatus = 0xF0;
// What a data query answers instead of the status while the adapter refuses the read.
inline constexpr std::uint8_t kRefusedStatus = 0x00;

inline constexpr std::uint16_t kCmdStart = 0xFF00;
inline constexpr std::uint16_t kCmdPageDown = 0xFF65;
inline constexpr std::uint16_t kCmdPageUp = 0xFF67;
inline constexpr std::uint16_t kCmdAddrDown = 0xFF36;
inline constexpr std::uint16_t kCmdAddrUp = 0xFF38;
inline constexpr std::uint16_t kCmdDataUp = 0xFF34;
inline constexpr std::uint16_t kCmdDataDown = 0xFF30;
inline constexpr std::uint16_t kCmdStore = 0xFF32;

inline constexpr std::size_t kPageCount = 16;
inline constexpr std::size_t kAddressCount = 256;
inline constexpr std::size_t kMemorySize = kPageCount * kAddressCount;

// A frame whose next byte does not come within this many milliseconds of its previous one is abandoned.
inline constexpr std::uint64_t kFrameByteTimeoutMs = 100;

constexpr std::uint8_t FrameCheck(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
  return static_cast<std::uint8_t>(b0 ^ b1 ^ b2);
}

}  // namespace korvane::sim
