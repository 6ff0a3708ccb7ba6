#pragma once

#include <cstdint>
#include <string>

namespace korvane {

// The adapter's byte protocol.
inline constexpr std::uint8_t CommandCode = 0x61;
inline constexpr std::uint8_t QueryPageAddr = 0x69;
inline constexpr std::uint8_t QueryData = 0x6A;
inline constexpr std::uint8_t QueryNext = 0x65;
inline constexpr std::uint32_t ReplyTimeoutMs = 200;
inline constexpr std::uint32_t ByteGapMs = 10;

// Command words, sent high byte first.
inline constexpr std::uint16_t CmdStart = 0xFF00;
inline constexpr std::uint16_t CmdPageDown = 0xFF65;
inline constexpr std::uint16_t CmdPageUp = 0xFF67;
inline constexpr std::uint16_t CmdAddrDown = 0xFF36;
inline constexpr std::uint16_t CmdAddrUp = 0xFF38;
inline constexpr std::uint16_t CmdDataUp = 0xFF34;
inline constexpr std::uint16_t CmdDataDown = 0xFF30;
inline constexpr std::uint16_t CmdStore = 0xFF32;

// Set in the first byte of a command frame, clear in every query code.
inline constexpr std::uint8_t FrameCodeBit = 0x80;
// The only acknowledgement that counts as "accepted".
inline constexpr std::uint8_t AckAccepted = 0x01;
// The only status bytes that make a data read-back valid.
inline constexpr std::uint8_t StatusValidLow = 0xF0;
inline constexpr std::uint8_t StatusValidHigh = 0xF1;

// A query: sends `code`, takes one reply, sends QueryNext, takes a second reply. The word is
// second reply * 256 + first reply. ok is true only when both replies came; the word is 0 otherwise.
std::uint16_t QueryWord(std::uint8_t code, bool& ok);

// A command frame: code | 0x80, the word high byte first, and the XOR of those three bytes; then waits for
// the acknowledgement. ok is true only when 0x01 came within the reply window as the only byte, and no byte
// came while the frame was going out.
void SendCommand(std::uint8_t code, std::uint16_t word, bool& ok);

// Reads the adapter's cursor. On failure `page` and `addr` keep their values.
bool ReadPageAddr(std::uint8_t& page, std::uint8_t& addr);

// Reads the status and the data byte under the cursor. Both are stored whenever both replies came; the result
// is true only for a status of 0xF0 or 0xF1.
bool ReadData(std::uint8_t& data, std::uint8_t& status);

// Reads page, address, status and data into AppState and formats the read-back texts: "$" alone for what was
// not read, or for data read with a refused status. True only when everything was read and the status is
// valid.
bool ReadAll(std::string& PageText, std::string& AddrText, std::string& DataText);

}  // namespace korvane
