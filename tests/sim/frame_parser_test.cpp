/*
 * Feeds timed byte streams through a parser and compares the events that come out, along with the
 * count of frames given up on the way. The table cases go through Parse, which hands bytes to Feed
 * in order with their millisecond stamps, so the rows can express gaps, late bytes and a clock
 * that runs backwards. The parser carries state from byte to byte, so each case builds its own. A
 * separate test follows the in-frame flag through one frame.
 */
#include "sim/frame_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/case_name.h"

namespace korvane::sim {
namespace {

struct TimedByte {
  std::uint8_t byte;
  std::uint64_t at_ms;
};

// Bytes that complete nothing give no event and leave no trace in the result, so a row's expected
// list shows the order of events but not which byte caused them.
std::vector<ParsedEvent> Parse(FrameParser& parser, const std::vector<TimedByte>& input) {
  std::vector<ParsedEvent> events;
  for (const TimedByte& in : input) {
    if (auto event = parser.Feed(in.byte, in.at_ms)) {
      events.push_back(*event);
    }
  }
  return events;
}

// A bad check byte still yields a frame event; the flag tells the two apart, so rows for damaged
// frames expect an event too.
ParsedEvent FrameEvent(std::uint16_t word, bool check_ok) {
  return {ParsedKind::kFrame, word, check_ok};
}

struct ParserCase {
  std::string name;
  std::vector<TimedByte> input;
  std::vector<ParsedEvent> expected;
  std::uint64_t abandoned = 0;
};

class FrameParserTest : public ::testing::TestWithParam<ParserCase> {};

TEST_P(FrameParserTest, TurnsBytesIntoEvents) {
  FrameParser parser;
  EXPECT_EQ(Parse(parser, GetParam().input), GetParam().expected);
  // The count is read after the whole input has been fed, so it covers the complete stream. Rows
  // that leave the field out expect 0, which also proves that nothing was abandoned by mistake.
  EXPECT_EQ(parser.abandoned_frames(), GetParam().abandoned);
}

// Queries carry no word or check result, so the remaining members keep their defaults and take
// part in the comparison as such.
const ParsedEvent kPageAddr{ParsedKind::kPageAddrQuery};
const ParsedEvent kData{ParsedKind::kDataQuery};
const ParsedEvent kNext{ParsedKind::kNext};

// The check byte is the XOR of the three bytes before it: 0xE1 ^ 0xFF = 0x1E and 0x1E ^ 0x67 =
// 0x79, so 0x78 is a mismatch. Gaps are measured from the previous byte: 420 to 521 is 101 ms and
// abandons the frame, and the late byte is then read as a query of its own.
INSTANTIATE_TEST_SUITE_P(
    Streams, FrameParserTest,
    ::testing::Values(
        ParserCase{"QueryCodesStandAlone",
                   {{0x69, 0}, {0x65, 10}, {0x6A, 20}, {0x65, 30}},
                   {kPageAddr, kNext, kData, kNext}},
        ParserCase{"BytesOutsideExchangesVanish",
                   {{0x00, 0}, {0x01, 0}, {0x61, 0}, {0x64, 0}, {0x66, 0}, {0x80, 0}, {0xE0, 0}, {0xFF, 0}},
                   {}},
        ParserCase{"FrameWithGoodCheck",
                   {{0xE1, 0}, {0xFF, 10}, {0x67, 20}, {0x79, 30}},
                   {FrameEvent(0xFF67, true)}},
        ParserCase{"FrameWithBadCheck",
                   {{0xE1, 0}, {0xFF, 10}, {0x67, 20}, {0x78, 30}},
                   {FrameEvent(0xFF67, false)}},
        ParserCase{"WordIsHighByteFirst",
                   {{0xE1, 0}, {0x12, 0}, {0x34, 0}, {0xE1 ^ 0x12 ^ 0x34, 0}},
                   {FrameEvent(0x1234, true)}},
        // Query codes and 0xE1 inside a frame are frame bytes: FF69's check byte is 0x77, FF77's is 0x69
        // and FFFF's is 0xE1.
        ParserCase{"QueryCodesInsideFrameBelongToIt",
                   {{0xE1, 0}, {0xFF, 0}, {0x69, 0}, {0x77, 0}, {0xE1, 0}, {0xFF, 0}, {0x77, 0}, {0x69, 0}},
                   {FrameEvent(0xFF69, true), FrameEvent(0xFF77, true)}},
        ParserCase{"FrameStartInsideFrameBelongsToIt",
                   {{0xE1, 0}, {0xFF, 0}, {0xFF, 0}, {0xE1, 0}, {0x69, 0}},
                   {FrameEvent(0xFFFF, true), kPageAddr}},
        ParserCase{"QueryRightAfterFrame",
                   {{0xE1, 0}, {0xFF, 0}, {0x00, 0}, {0x1E, 0}, {0x6A, 0}},
                   {FrameEvent(0xFF00, true), kData}},
        ParserCase{"GapOfExactly100MsKeepsFrame",
                   {{0xE1, 0}, {0xFF, 100}, {0x67, 200}, {0x79, 300}},
                   {FrameEvent(0xFF67, true)}},
        ParserCase{"GapOver100MsAbandonsFrameAtEveryPosition",
                   {{0xE1, 0},
                    {0x69, 101},  // after byte 0
                    {0xE1, 200},
                    {0xFF, 210},
                    {0x6A, 311},  // after byte 1
                    {0xE1, 400},
                    {0xFF, 410},
                    {0x67, 420},
                    {0x65, 521}},  // after byte 2
                   {kPageAddr, kData, kNext},
                   3},
        // After an abandoned frame the late byte starts afresh, so a complete frame right after it counts.
        ParserCase{"LateFrameStartOpensNewFrame",
                   {{0xE1, 0}, {0xFF, 10}, {0xE1, 200}, {0xFF, 210}, {0x65, 220}, {0x7B, 230}},
                   {FrameEvent(0xFF65, true)},
                   1},
        // A time that goes backwards must not look like a huge gap.
        ParserCase{"TimeGoingBackwardsIsNoGap",
                   {{0xE1, 500}, {0xFF, 10}, {0x67, 20}, {0x79, 30}},
                   {FrameEvent(0xFF67, true)}}),
    testing::CaseName());

TEST(FrameParser, InFrameOnlyBetweenStartAndCheckByte) {
  FrameParser parser;
  EXPECT_FALSE(parser.in_frame());
  // All bytes share time 0, so no gap can end the frame and the flag depends on position alone.
  for (const std::uint8_t byte : std::vector<std::uint8_t>{0xE1, 0xFF, 0x67}) {
    parser.Feed(byte, 0);
    EXPECT_TRUE(parser.in_frame());
  }
  parser.Feed(0x79, 0);
  EXPECT_FALSE(parser.in_frame());
}

}  // namespace
}  // namespace korvane::sim
