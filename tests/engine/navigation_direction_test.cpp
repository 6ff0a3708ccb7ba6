// The way the Go to steps the cursor (engine/navigation.cpp): the shorter way round the ring of pages or
// addresses, and the command that goes that way.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/engine_fixture.h"

namespace korvane::testing {
namespace {

// Checks the direction of a cursor step against a table of worked cases, then against plain
// modular arithmetic for every pair of byte values. Each case runs twice: through ShorterWayDown
// alone, and through GotoStep, where a scripted port supplies the cursor position and the bytes
// written are picked apart as a command frame. The table stores only the command, so a down
// command stands for a true result from ShorterWayDown.
struct DirectionCase {
  bool page_phase;
  std::uint8_t actual;
  std::uint8_t target;
  std::uint16_t command;
};
void PrintTo(const DirectionCase& c, std::ostream* os) {
  *os << (c.page_phase ? "page " : "address ") << int(c.actual) << " -> " << int(c.target);
}

class DirectionTest : public EngineTest, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(DirectionTest, ShorterWayDownChoosesTheCommandOfTheTable) {
  const DirectionCase& c = GetParam();
  const bool down = c.command == CmdPageDown || c.command == CmdAddrDown;
  EXPECT_EQ(ShorterWayDown(c.actual, c.target, c.page_phase ? PageRing : AddressRing), down);
}

TEST_P(DirectionTest, StepSendsThatCommand) {
  const DirectionCase& c = GetParam();
  // A scripted adapter, since a page byte such as 0x13 cannot come from the device model: it reports the
  // cursor and then acknowledges the frame.
  const std::uint8_t page = c.page_phase ? c.actual : 0x5;
  const std::uint8_t addr = c.page_phase ? 0x00 : c.actual;
  // The address phase also reads data, so its script goes on with a status, 0xF0, and a data byte.
  // The page phase reads no data and sends its step after two replies.
  const std::vector<std::uint8_t> replies = c.page_phase ? std::vector<std::uint8_t>{page, addr}
                                                         : std::vector<std::uint8_t>{page, addr, 0xF0, 0x77};
  std::size_t next = 0, frame_bytes = 0;
  port.peer = [&](std::uint8_t, FakeSerialSystem& fake) {
    // Each byte written draws one scripted reply until the script runs out. The bytes after that
    // are the command frame, acknowledged on its fourth byte.
    if (next < replies.size()) {
      fake.Deliver(replies[next++]);
    } else if (++frame_bytes == 4) {
      fake.Deliver(0x01);
    }
  };
  // Entering a seek phase directly skips the start command, so the step is the only frame sent.
  AppState.GotoState = c.page_phase ? GotoSeekPage : GotoSeekAddr;
  ReadbackTexts texts;
  EXPECT_FALSE(GotoStep(c.page_phase ? c.target : page, c.page_phase ? 0x00 : c.target, texts.PageText,
                        texts.AddrText, texts.DataText));

  const std::vector<std::uint8_t> sent = port.WrittenBytes();
  ASSERT_GE(sent.size(), 4u);
  const auto high = sent[sent.size() - 3], low = sent[sent.size() - 2];
  EXPECT_EQ(sent[sent.size() - 4], 0xE1);
  EXPECT_EQ(static_cast<std::uint16_t>(high << 8 | low), c.command);
  EXPECT_EQ(AppState.GotoState, c.page_phase ? GotoSeekPage : GotoSeekAddr);
}

// Ties go up: page 0x0 to 0x8 is 8 steps either way. Page 0x13 to 0x3 is 0 either way on a ring of
// 16, yet the bytes differ, so a step up is still sent. Address 0x1A to 0x9B is 129 up but 127
// down, so it goes down.
INSTANTIATE_TEST_SUITE_P(
    WorkedChoices, DirectionTest,
    ::testing::Values(
        DirectionCase{true, 0xE, 0x2, CmdPageUp}, DirectionCase{true, 0x2, 0xE, CmdPageDown},
        DirectionCase{true, 0x3, 0xA, CmdPageUp}, DirectionCase{true, 0x3, 0xC, CmdPageDown},
        DirectionCase{true, 0x0, 0x8, CmdPageUp}, DirectionCase{true, 0x8, 0x0, CmdPageUp},
        DirectionCase{true, 0xF, 0x0, CmdPageUp}, DirectionCase{true, 0x0, 0xF, CmdPageDown},
        DirectionCase{true, 0x13, 0x3, CmdPageUp}, DirectionCase{false, 0x10, 0xF0, CmdAddrDown},
        DirectionCase{false, 0xF0, 0x10, CmdAddrUp}, DirectionCase{false, 0x00, 0x80, CmdAddrUp},
        DirectionCase{false, 0x80, 0x00, CmdAddrUp}, DirectionCase{false, 0xFF, 0x00, CmdAddrUp},
        DirectionCase{false, 0x00, 0xFF, CmdAddrDown}, DirectionCase{false, 0x1A, 0x9B, CmdAddrDown}));

TEST(ShorterWayDownTest, NeverTakesTheLongerWay) {
  for (int actual = 0; actual < 256; ++actual) {
    for (int target = 0; target < 256; ++target) {
      const auto a = static_cast<std::uint8_t>(actual), t = static_cast<std::uint8_t>(target);
      // Adding 256 keeps the difference from going negative before the remainder is taken: from
      // 0xF0 to 0x10, up is 32 and down is 224.
      const int up = (target - actual + 256) % 256, down = (actual - target + 256) % 256;
      EXPECT_EQ(ShorterWayDown(a, t, AddressRing), down < up) << actual << " -> " << target;
      EXPECT_EQ(ShorterWayDown(a, t, 7), down < up) << "any selector other than 1 is the address ring";
      if (actual < 16 && target < 16) {
        // 16 divides 256, so the address distances reduced by 16 are the page distances.
        EXPECT_EQ(ShorterWayDown(a, t, PageRing), down % 16 < up % 16)
            << "page " << actual << " -> " << target;
      }
    }
  }
}

}  // namespace
}  // namespace korvane::testing
