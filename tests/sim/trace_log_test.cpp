/*
 * Checks the text a trace log produces, first the wording of a single frame and then whole lines
 * read back from a file. The frame table calls the formatter directly, so its expected strings
 * carry no time stamp; the file test covers the stamp and the line order.
 */
#include "sim/trace_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/sim/case_name.h"
#include "tests/support/temp_folder.h"

namespace korvane::sim {
namespace {

struct FrameTextCase {
  std::string name;
  CommandRecord record;
  std::string expected;
};

// Both flags at the end are plain bools, so their order matters: dropped comes first, then
// executed. Fields not set here keep whatever CommandRecord starts with.
CommandRecord Record(std::uint16_t word, bool check_ok, std::uint8_t answer, bool dropped, bool executed) {
  CommandRecord record;
  record.word = word;
  record.check_ok = check_ok;
  record.answer = answer;
  record.answer_dropped = dropped;
  record.executed = executed;
  return record;
}

class FrameTextTest : public ::testing::TestWithParam<FrameTextCase> {};

TEST_P(FrameTextTest, NamesWordAndAnswer) {
  EXPECT_EQ(TraceLog::FrameText(GetParam().record), GetParam().expected);
}

// A failed check prints bad-check in place of the command name, even for a known word. A dropped
// answer prints none instead of its value. The ignored suffix needs an answer of kAck with
// executed false: Refused is not executed either, but its kNak leaves the suffix off.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTextTest,
    ::testing::Values(
        FrameTextCase{"Start", Record(kCmdStart, true, kAck, false, true), "frame FF00 start ack 01"},
        FrameTextCase{"PageDown", Record(kCmdPageDown, true, kAck, false, true),
                      "frame FF65 page-down ack 01"},
        FrameTextCase{"PageUp", Record(kCmdPageUp, true, kAck, false, true), "frame FF67 page-up ack 01"},
        FrameTextCase{"AddrDown", Record(kCmdAddrDown, true, kAck, false, true),
                      "frame FF36 addr-down ack 01"},
        FrameTextCase{"AddrUp", Record(kCmdAddrUp, true, kAck, false, true), "frame FF38 addr-up ack 01"},
        FrameTextCase{"DataUp", Record(kCmdDataUp, true, kAck, false, true), "frame FF34 data-up ack 01"},
        FrameTextCase{"DataDown", Record(kCmdDataDown, true, kAck, false, true),
                      "frame FF30 data-down ack 01"},
        FrameTextCase{"Store", Record(kCmdStore, true, kAck, false, true), "frame FF32 store ack 01"},
        FrameTextCase{"Unknown", Record(0x0ABC, true, kNak, false, false), "frame 0ABC unknown ack 00"},
        FrameTextCase{"BadCheckOfKnownWord", Record(kCmdPageUp, false, kNak, false, false),
                      "frame FF67 bad-check ack 00"},
        FrameTextCase{"Refused", Record(kCmdAddrUp, true, kNak, false, false), "frame FF38 addr-up ack 00"},
        FrameTextCase{"Dropped", Record(kCmdPageUp, true, kAck, true, true), "frame FF67 page-up ack none"},
        FrameTextCase{"Ignored", Record(kCmdDataUp, true, kAck, false, false),
                      "frame FF34 data-up ack 01 ignored"},
        FrameTextCase{"IgnoredAndDropped", Record(kCmdDataUp, true, kAck, true, false),
                      "frame FF34 data-up ack none ignored"}),
    testing::CaseName());

TEST(TraceLog, StampsLinesWithMillisecondsToThreeDecimals) {
  korvane::testing::TempFolder dir;
  const std::string path = dir.File("trace.txt");
  {
    // The inner scope destroys the log before the file is opened for reading.
    TraceLog trace(path);
    // Times are in nanoseconds and are cut, not rounded: 12,345,678 gives 12.345, where rounding
    // would give 12.346.
    trace.ByteIn(12'345'678, 0x69);
    trace.ByteOut(13'001'000, 0x0A);
    // 999 ns is still below one thousandth of a millisecond, hence 0.000. It is also earlier than
    // the call before it, so lines must follow call order, not time order.
    trace.ByteOut(999, 0xFF);
    trace.Frame(45'010'000'000, Record(kCmdPageUp, true, kAck, false, true));
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "12.345 in 69\n"
            "13.001 out 0A\n"
            "0.000 out FF\n"
            "45010.000 frame FF67 page-up ack 01\n");
}

TEST(TraceLog, UnwritablePathIsAnError) {
  korvane::testing::TempFolder dir;
  // The folder named missing is never created, so the constructor has to throw instead of creating
  // it.
  EXPECT_THROW(TraceLog(dir.File("missing/trace.txt")), std::runtime_error);
}

}  // namespace
}  // namespace korvane::sim
