#include "sim/wrong_speed.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/sim/case_name.h"

namespace korvane::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct SpeedCase {
  std::string name;
  std::uint32_t sender_baud;
  Bytes sent;
  Bytes received;
};

class WrongSpeedTableTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(WrongSpeedTableTest, ReceiverMakesTheseBytes) {
  EXPECT_EQ(ReceivedAtLineSpeed(GetParam().sent, GetParam().sender_baud), GetParam().received);
}

// Worked out by hand. Sender bits are numbered from the first start bit: 0 start, 1..8 the data bits d0..d7,
// 9 stop, 10 the next byte's start... A receiver bit is 16 ticks and reads the majority of its ticks 7..9.
//
// 19200 baud: a sender bit is 8 ticks, so a frame starting at sender bit s reads its bit k from sender bit
// s + 2k + 1 (ticks 7, 8, 9 fall in s + 2k, s + 2k + 1, s + 2k + 1). From s = 0: the start bit reads d0, the
// data bits read d2, d4, d6, the stop bit, then idle ones or the next byte's bits 11, 13, 15, 17.
//
// 4800 baud: a sender bit is 32 ticks, so bit k reads sender bit s + (16k + 8) / 32: the start bit and data
// bit 0 read the start bit, data bits 1 to 7 read d0 d0 d1 d1 d2 d2 d3, and the stop bit reads d3; when d3
// is 0 (a framing error) the line is still low and the next frame starts at once, at tick 154.
INSTANTIATE_TEST_SUITE_P(
    Table, WrongSpeedTableTest,
    ::testing::Values(
        // d2 d4 d6 = 0 0 0, then the stop bit and idle ones: 1111 1000.
        SpeedCase{"Fast00", 19200, {0x00}, {0xF8}},
        // d2 d4 d6 = 0 1 1: 1111 1110.
        SpeedCase{"FastF0", 19200, {0xF0}, {0xFE}},
        // d2 d4 d6 = 1 0 0: 1111 1001.
        SpeedCase{"Fast04", 19200, {0x04}, {0xF9}},
        // The start bit reads d0 = 1: a glitch. The hunt goes on at tick 10 and finds d1 low at tick 16
        // (sender bit 2); from there the data bits read sender bits 5, 7, 9: d4 d6 stop = 0 0 1, then idle:
        // 1111 1100.
        SpeedCase{"Fast01", 19200, {0x01}, {0xFC}},
        // Start reads d0 = 1, a glitch; d1 is low at tick 16; data bits read d4 d6 stop = 0 1 1: 1111 1110.
        SpeedCase{"FastE1", 19200, {0xE1}, {0xFE}},
        // Start reads d0 = 1, a glitch, and no data bit is low after it: nothing at all.
        SpeedCase{"FastFF", 19200, {0xFF}, {}},
        // Two back to back: data bits read d2 d4 d6 stop of the first, d0 d2 d4 d6 of the second: 0000 1000;
        // the stop bit reads the second's stop bit, and the line is idle after it.
        SpeedCase{"FastPair", 19200, {0x00, 0x00}, {0x08}},
        // start start d0 d0 d1 d1 d2 d2 d3 = 0 0 0 0 0 0 0 0, stop d3 = 0: a framing error. The next frame
        // starts at tick 154 in d3 and reads its bit k from sender bit (154 + 16k + 8) / 32: start d4, then
        // d4 d5 d5 d6 d6 d7 d7 stop = 0 0 0 0 0 0 0 1: 1000 0000.
        SpeedCase{"Slow00", 4800, {0x00}, {0x00, 0x80}},
        // 0 d0 d0 d1 d1 d2 d2 d3 = 0 1 1 0 0 0 0 0: 0000 0110; then as for 0x00.
        SpeedCase{"Slow01", 4800, {0x01}, {0x06, 0x80}},
        // 0 then ones: 1111 1110; d3 = 1 ends it cleanly and the rest of the line stays high.
        SpeedCase{"SlowFF", 4800, {0xFF}, {0xFE}},
        // 1111 1110 as 0xFF; the hunt finds d4 low at tick 160, and from there: d4 d5 d5 d6 d6 d7 d7 stop =
        // 0 0 0 0 0 0 0 1: 1000 0000.
        SpeedCase{"Slow0F", 4800, {0x0F}, {0xFE, 0x80}},
        // All zeros with a framing error; the frame that starts at once reads d4 = 1 as its start bit, a
        // glitch, and no bit after it is low.
        SpeedCase{"SlowF0", 4800, {0xF0}, {0x00}}),
    testing::CaseName());

// A second statement of the receiver, as hardware does it: the line drawn tick by tick, then a receiver that
// steps through it one tick at a time with a counter and three votes per bit.
std::string DrawLine(const Bytes& sent, std::uint32_t sender_baud) {
  const std::uint64_t units_per_bit = 16 * 9600;  // time in 1 / (16 * 9600 * sender_baud) s
  auto first_tick = [&](std::uint64_t bit) { return (bit * units_per_bit + sender_baud - 1) / sender_baud; };
  std::string line;
  std::uint64_t bit = 0;
  for (const std::uint8_t byte : sent) {
    std::string levels = "0";
    for (int i = 0; i < 8; ++i) {
      levels += ((byte >> i) & 1) != 0 ? '1' : '0';
    }
    levels += '1';
    for (const char level : levels) {
      line.append(first_tick(bit + 1) - first_tick(bit), level);
      ++bit;
    }
  }
  return line + std::string(16 * 11, '1');
}

Bytes StepThrough(const std::string& line) {
  Bytes received;
  bool in_frame = false;
  int tick_in_bit = 0;
  int bit = 0;
  int votes = 0;
  int shift = 0;
  for (const char level : line) {
    if (!in_frame) {
      if (level == '1') {
        continue;
      }
      in_frame = true;
      tick_in_bit = 0;
      bit = 0;
      votes = 0;
      shift = 0;
    }
    if (tick_in_bit >= 7 && tick_in_bit <= 9) {
      votes += level == '1' ? 1 : 0;
    }
    if (tick_in_bit == 9) {
      const bool high = votes >= 2;
      votes = 0;
      if (bit == 0 && high) {
        in_frame = false;
      } else if (bit >= 1 && bit <= 8) {
        shift |= (high ? 1 : 0) << (bit - 1);
      } else if (bit == 9) {
        received.push_back(static_cast<std::uint8_t>(shift));
        in_frame = false;
      }
    }
    if (++tick_in_bit == 16) {
      tick_in_bit = 0;
      ++bit;
    }
  }
  return received;
}

TEST(WrongSpeed, AgreesWithATickByTickReceiverForEveryByteAndSpeed) {
  for (const std::uint32_t baud : kWrongSpeeds) {
    for (int value = 0; value < 256; ++value) {
      const Bytes one{static_cast<std::uint8_t>(value)};
      ASSERT_EQ(ReceivedAtLineSpeed(one, baud), StepThrough(DrawLine(one, baud)))
          << baud << " baud, byte " << value;
      const Bytes three{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value * 37 + 11),
                        static_cast<std::uint8_t>(~value)};
      ASSERT_EQ(ReceivedAtLineSpeed(three, baud), StepThrough(DrawLine(three, baud)))
          << baud << " baud, bytes starting " << value;
    }
  }
}

// The point of the fault: what arrives is neither the reply nor anything the tool could take for it.
TEST(WrongSpeed, NoByteComesThroughUnchangedAlone) {
  for (const std::uint32_t baud : kWrongSpeeds) {
    int unchanged = 0;
    for (int value = 0; value < 256; ++value) {
      const Bytes one{static_cast<std::uint8_t>(value)};
      unchanged += ReceivedAtLineSpeed(one, baud) == one ? 1 : 0;
    }
    EXPECT_LT(unchanged, 16) << baud << " baud";
  }
}

TEST(WrongSpeed, TheLinesOwnSpeedPassesBytesThroughAndOthersAreRefused) {
  const Bytes sent{0x00, 0x01, 0xF0, 0xFF};
  EXPECT_EQ(ReceivedAtLineSpeed(sent, 9600), sent);
  EXPECT_TRUE(ReceivedAtLineSpeed({}, 19200).empty());
  for (const std::uint32_t baud : {0u, 300u, 9601u, 230400u}) {
    EXPECT_FALSE(IsWrongSpeed(baud)) << baud;
    EXPECT_THROW(ReceivedAtLineSpeed(sent, baud), std::invalid_argument) << baud;
  }
}

}  // namespace
}  // namespace korvane::sim
