// What the tool's receiver, at the line's 9600 baud 8N1, makes of bytes an adapter sends at another speed.
//
// The receiver is a usual UART: it looks at the line 16 times per bit time (a tick). In the hunt, the first
// tick that finds the line low is the start of a frame; each of the frame's ten bits (start, eight data bits
// least significant first, stop) reads as the majority of the line at the bit's 7th, 8th and 9th ticks. A
// start bit that reads high was a glitch: the hunt goes on from the next tick. A stop bit that reads low is
// a framing error, and the byte is delivered all the same, as a terminal without parity checking does (a
// pseudo-terminal has no framing errors at all, so only the bytes reach the tool). After the stop bit's
// reading the hunt starts again, and a line that is still low starts the next frame at once.
//
// The sender sends its bytes back to back at its own speed, 8N1, its first start bit beginning on a tick
// after an idle line, and leaves the line idle (high) after the last stop bit.
//
// So an adapter at 19200 baud gives about one byte per byte sent, with the high bits set (0x00 reads as
// 0xF8, and 0xFF, whose start bit is followed by ones only, gives nothing), and one garbled byte for two sent
// back to back; an adapter at 4800 baud gives about two bytes per byte (0x00 reads as 0x00 0x80).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane::sim {

// The speeds an adapter may be set to send at instead of the line's.
inline constexpr std::array<std::uint32_t, 7> kWrongSpeeds{1200, 2400, 4800, 19200, 38400, 57600, 115200};
inline constexpr std::uint32_t kDefaultWrongSpeed = 19200;

bool IsWrongSpeed(std::uint32_t baud);

// The bytes the tool receives when `sent` go out at sender_baud. sender_baud must be one of kWrongSpeeds or
// the line's own speed, at which the bytes come through unchanged; anything else throws
// std::invalid_argument.
std::vector<std::uint8_t> ReceivedAtLineSpeed(std::span<const std::uint8_t> sent, std::uint32_t sender_baud);

}  // namespace korvane::sim
