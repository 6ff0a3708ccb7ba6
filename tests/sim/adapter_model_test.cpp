/*
 * Pins down how AdapterModel behaves with no faults set: command frames, queries, timing and the
 * limits on its settings. Feed and FeedBytes push bytes through the model, and tests that depend
 * on arrival times call Receive with their own clock values. A command is a four-byte frame
 * answered once its check byte is in. A query is a single byte, 0x69 or 0x6A, answered at once,
 * and 0x65 then fetches its second value. Results are read both from the replies and from the
 * model's cursor, memory, counters and command_log().
 */
#include "sim/adapter_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/sim/case_name.h"
#include "tests/sim/wire_bytes.h"

namespace korvane::sim {
namespace {

using testing::Feed;
using testing::FeedBytes;
using testing::FrameBytes;
using Bytes = std::vector<std::uint8_t>;

struct Cursor {
  std::uint8_t page;
  std::uint8_t address;
  std::uint8_t data;
};

// The data in before and in after both belong to the byte under the old cursor. For AddrUp, after
// names address 0x1B, but its 0x80 is still the expected content of 0x1A.
struct CommandCase {
  std::string name;
  std::uint16_t word;
  Cursor before;
  Cursor after;
};

class CommandEffectTest : public ::testing::TestWithParam<CommandCase> {};

// Fills memory with a pattern so a command that touches the wrong byte, or carries the address into the
// page, shows up as a wrong read-back.
AdapterModel PatternedModel() {
  AdapterModel model;
  // The high nibble holds the page and the low nibble the last address digit, so page 3, address
  // 0x1A holds 0x3A. Adjacent pages and adjacent addresses therefore differ, and the largest
  // value, 15 * 16 + 15 = 255, still fits a byte.
  for (unsigned page = 0; page < kPageCount; ++page) {
    for (unsigned address = 0; address < kAddressCount; ++address) {
      model.set_memory(static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(address),
                       static_cast<std::uint8_t>(page * 16 + address % 16));
    }
  }
  return model;
}

TEST_P(CommandEffectTest, AcknowledgesAndMovesCursorOrData) {
  const CommandCase& c = GetParam();
  AdapterModel model = PatternedModel();
  model.set_cursor(c.before.page, c.before.address);
  model.set_memory(c.before.page, c.before.address, c.before.data);
  // Taken after both set-up writes, so the image differs from the model only by what the command
  // should change. Comparing all of memory also catches a write to some other place.
  Memory expected_memory = model.memory_image();
  expected_memory[std::size_t{c.before.page} * kAddressCount + c.before.address] = c.after.data;

  EXPECT_EQ(Feed(model, FrameBytes(c.word)), (std::vector<Reply>{{kAck, 0}}));

  EXPECT_EQ(model.page(), c.after.page);
  EXPECT_EQ(model.address(), c.after.address);
  EXPECT_EQ(model.memory_image(), expected_memory) << "only the byte under the old cursor may change";
  ASSERT_EQ(model.command_log().size(), 1u);
  const CommandRecord& record = model.command_log()[0];
  EXPECT_EQ(record.word, c.word);
  EXPECT_TRUE(record.check_ok);
  EXPECT_TRUE(record.acked());
  EXPECT_TRUE(record.executed);
  EXPECT_FALSE(record.answer_dropped);
}

// Page and address wrap, each without touching the other: AddrUp at page 3, address 0xFF lands on
// page 3, address 0x00. Data stops at its ends instead. DataUp at 0xFF is still acknowledged and
// logged as executed, so an acknowledgement does not prove that the byte changed.
INSTANTIATE_TEST_SUITE_P(
    Words, CommandEffectTest,
    ::testing::Values(
        CommandCase{"Start", kCmdStart, {0x3, 0x1A, 0x80}, {0x3, 0x1A, 0x80}},
        CommandCase{"PageUp", kCmdPageUp, {0x3, 0x1A, 0x80}, {0x4, 0x1A, 0x80}},
        CommandCase{"PageUpWrapsToZero", kCmdPageUp, {0xF, 0x1A, 0x80}, {0x0, 0x1A, 0x80}},
        CommandCase{"PageDown", kCmdPageDown, {0x3, 0x1A, 0x80}, {0x2, 0x1A, 0x80}},
        CommandCase{"PageDownWrapsToF", kCmdPageDown, {0x0, 0x1A, 0x80}, {0xF, 0x1A, 0x80}},
        CommandCase{"AddrUp", kCmdAddrUp, {0x3, 0x1A, 0x80}, {0x3, 0x1B, 0x80}},
        CommandCase{"AddrUpWrapsWithoutCarry", kCmdAddrUp, {0x3, 0xFF, 0x80}, {0x3, 0x00, 0x80}},
        CommandCase{"AddrDown", kCmdAddrDown, {0x3, 0x1A, 0x80}, {0x3, 0x19, 0x80}},
        CommandCase{"AddrDownWrapsWithoutBorrow", kCmdAddrDown, {0x3, 0x00, 0x80}, {0x3, 0xFF, 0x80}},
        CommandCase{"DataUp", kCmdDataUp, {0x3, 0x1A, 0x7F}, {0x3, 0x1A, 0x80}},
        CommandCase{"DataUpStopsAtFF", kCmdDataUp, {0x3, 0x1A, 0xFF}, {0x3, 0x1A, 0xFF}},
        CommandCase{"DataDown", kCmdDataDown, {0x3, 0x1A, 0x80}, {0x3, 0x1A, 0x7F}},
        CommandCase{"DataDownStopsAt00", kCmdDataDown, {0x3, 0x1A, 0x00}, {0x3, 0x1A, 0x00}},
        CommandCase{"StoreWithoutImage", kCmdStore, {0x3, 0x1A, 0x80}, {0x3, 0x1A, 0x80}}),
    testing::CaseName());

TEST(AdapterModel, DataCommandsFollowTheCursor) {
  // The cursor goes to page 1, address 2, where two steps up give 0x02. The detour to page 0 must
  // leave that byte alone, and the last step down brings it to 0x01.
  AdapterModel model;
  Feed(model, FrameBytes(kCmdPageUp));
  Feed(model, FrameBytes(kCmdAddrUp));
  Feed(model, FrameBytes(kCmdAddrUp));
  Feed(model, FrameBytes(kCmdDataUp));
  Feed(model, FrameBytes(kCmdDataUp));
  Feed(model, FrameBytes(kCmdPageDown));
  Feed(model, FrameBytes(kCmdDataDown));  // 0x00 on page 0 stays 0x00
  Feed(model, FrameBytes(kCmdPageUp));
  Feed(model, FrameBytes(kCmdDataDown));

  EXPECT_EQ(model.memory(0x1, 0x02), 0x01);
  EXPECT_EQ(model.memory(0x0, 0x02), 0x00);
  EXPECT_EQ(FeedBytes(model, {0x6A, 0x65}), (Bytes{kDefaultStatus, 0x01}));
}

TEST(AdapterModel, StartsFromOptions) {
  AdapterOptions options;
  options.page = 0x3;
  options.address = 0x1A;
  options.fill = 0x80;
  options.status = 0xF1;
  AdapterModel model(options);

  EXPECT_EQ(FeedBytes(model, {0x69, 0x65, 0x6A, 0x65}), (Bytes{0x03, 0x1A, 0xF1, 0x80}));
  // The last byte of the last page shows that the fill reaches the end of memory.
  EXPECT_EQ(model.memory(0xF, 0xFF), 0x80);
}

// Every valid word with its check byte flipped in each bit position in turn: never carried out.
TEST(AdapterModel, FrameWithWrongCheckByteIsRefusedAndNotExecuted) {
  for (const std::uint16_t word :
       {kCmdStart, kCmdPageDown, kCmdPageUp, kCmdAddrDown, kCmdAddrUp, kCmdDataUp, kCmdDataDown, kCmdStore}) {
    for (int bit = 0; bit < 8; ++bit) {
      AdapterModel model;
      // Away from the limits, each page, address and data command would show up as a change if it
      // ran.
      model.set_cursor(0x7, 0x80);
      model.set_memory(0x7, 0x80, 0x40);
      Bytes frame = FrameBytes(word);
      // The check byte is the last of the four. The xor is computed as an int, hence the cast back
      // to a byte.
      frame[3] = static_cast<std::uint8_t>(frame[3] ^ (1u << bit));

      EXPECT_EQ(FeedBytes(model, frame), Bytes{kNak}) << std::hex << word << " bit " << bit;
      EXPECT_EQ(model.page(), 0x7);
      EXPECT_EQ(model.address(), 0x80);
      EXPECT_EQ(model.memory(0x7, 0x80), 0x40);
      EXPECT_EQ(model.store_count(), 0u);
      ASSERT_EQ(model.command_log().size(), 1u);
      EXPECT_FALSE(model.command_log()[0].check_ok);
      EXPECT_FALSE(model.command_log()[0].executed);
    }
  }
}

TEST(AdapterModel, UnknownWordWithGoodCheckIsRefused) {
  // Near misses of real words: other high bytes, neighbouring low bytes, and codes that are queries.
  for (const std::uint16_t word : std::vector<std::uint16_t>{0xFF01, 0xFF31, 0xFF33, 0xFF37, 0xFF66, 0xFF69,
                                                             0xFFFF, 0xFE67, 0x0067, 0x7F67}) {
    AdapterModel model;
    model.set_cursor(0x7, 0x80);
    EXPECT_EQ(FeedBytes(model, FrameBytes(word)), Bytes{kNak}) << std::hex << word;
    EXPECT_EQ(model.page(), 0x7);
    EXPECT_EQ(model.address(), 0x80);
    ASSERT_EQ(model.command_log().size(), 1u);
    // A true check_ok beside the kNak shows that the word itself was refused. Words such as 0xFE67
    // and 0x0067 share the low byte of the page-up word 0xFF67, so the model has to compare all 16
    // bits.
    EXPECT_TRUE(model.command_log()[0].check_ok);
    EXPECT_FALSE(model.command_log()[0].executed);
  }
}

struct QueryCase {
  std::string name;
  Bytes sent;
  Bytes expected;
};

class QueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryTest, AnswersOnlyWhatWasAsked) {
  AdapterOptions options;
  options.page = 0x3;
  options.address = 0x1A;
  options.fill = 0x80;
  AdapterModel model(options);
  EXPECT_EQ(FeedBytes(model, GetParam().sent), GetParam().expected);
}

// In the frames written out here, the check byte is the xor of the three bytes before it: 0xE1 ^
// 0xFF ^ 0x67 = 0x79. In NewQueryReplacesPendingOne, 0x69 yields page 0x03, 0x6A yields status
// 0xF0 and the 0x65 then fetches data 0x80, so the address is never sent. In
// FrameEndsPendingQuery, the 0x65 after the frame finds nothing pending and gets no answer.
INSTANTIATE_TEST_SUITE_P(
    Exchanges, QueryTest,
    ::testing::Values(
        QueryCase{"PageThenAddress", {0x69, 0x65}, {0x03, 0x1A}},
        QueryCase{"StatusThenData", {0x6A, 0x65}, {0xF0, 0x80}}, QueryCase{"NextAloneIsIgnored", {0x65}, {}},
        QueryCase{"SecondNextIsIgnored", {0x69, 0x65, 0x65}, {0x03, 0x1A}},
        QueryCase{"NewQueryReplacesPendingOne", {0x69, 0x6A, 0x65}, {0x03, 0xF0, 0x80}},
        QueryCase{"FrameEndsPendingQuery", {0x69, 0xE1, 0xFF, 0x00, 0x1E, 0x65}, {0x03, 0x01}},
        QueryCase{"StrayBytesGetNoAnswer", {0x00, 0x01, 0x61, 0x66, 0x6B, 0x80, 0xE0, 0xFF}, {}},
        QueryCase{"ReadBackSeesCommand", {0xE1, 0xFF, 0x67, 0x79, 0x69, 0x65}, {0x01, 0x04, 0x1A}}),
    testing::CaseName());

TEST(AdapterModel, CountsQueriesByKind) {
  AdapterModel model;
  // Only the opening bytes count, one 0x69 and two 0x6A; the 0x65 bytes add nothing, not even the
  // last one, which has no query to complete.
  FeedBytes(model, {0x69, 0x65, 0x6A, 0x65, 0x6A, 0x65, 0x65});
  EXPECT_EQ(model.page_addr_queries(), 1u);
  EXPECT_EQ(model.data_queries(), 2u);
}

TEST(AdapterModel, StatusCanBeChangedWhileRunning) {
  AdapterModel model;
  model.set_status(0x3C);
  EXPECT_EQ(FeedBytes(model, {0x6A}), Bytes{0x3C});
}

TEST(AdapterModel, ReplyDelayAppliesToEveryReply) {
  AdapterOptions options;
  options.reply_delay_ms = 30;
  AdapterModel model(options);
  Bytes all = {0x69, 0x65, 0x6A, 0x65};
  const Bytes frame = FrameBytes(kCmdPageUp);
  all.insert(all.end(), frame.begin(), frame.end());
  const std::vector<Reply> replies = Feed(model, all);
  ASSERT_EQ(replies.size(), 5u);
  for (const Reply& reply : replies) {
    EXPECT_EQ(reply.delay_ms, 30u);
  }
}

TEST(AdapterModel, FrameNotFinishedWithin100MsIsForgotten) {
  AdapterModel model;
  model.Receive(0xE1, 1000);
  model.Receive(0xFF, 1010);
  model.Receive(0x67, 1020);
  // The gaps are 10, 10 and 101 ms. The late byte makes the model drop the three bytes it holds,
  // and 0x79 is then a stray byte without an answer. An abandoned frame is counted but gets no
  // entry in command_log().
  EXPECT_TRUE(model.Receive(0x79, 1121).empty()) << "the check byte came 101 ms after its predecessor";
  EXPECT_EQ(model.page(), 0x0);
  EXPECT_TRUE(model.command_log().empty());
  EXPECT_EQ(model.abandoned_frames(), 1u);

  // Not out of step afterwards: the next frame and query are understood.
  for (const std::uint8_t byte : FrameBytes(kCmdPageUp)) {
    model.Receive(byte, 1131);
  }
  EXPECT_EQ(model.page(), 0x1);
  EXPECT_EQ(testing::ReplyBytes(model.Receive(0x69, 1200)), Bytes{0x01});
}

TEST(AdapterModel, FrameWithGapsOfExactly100MsCounts) {
  AdapterModel model;
  std::uint64_t now = 0;
  for (const std::uint8_t byte : FrameBytes(kCmdPageUp)) {
    model.Receive(byte, now);
    // The limit applies between neighbouring bytes, not to the frame as a whole: the bytes arrive
    // at 0, 100, 200 and 300 ms and the command still runs.
    now += kFrameByteTimeoutMs;
  }
  EXPECT_EQ(model.page(), 0x1);
}

TEST(AdapterModel, CommandLogKeepsReceiveTime) {
  AdapterModel model;
  const Bytes frame = FrameBytes(kCmdAddrUp);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // The bytes arrive at 500, 510, 520 and 530, and the log keeps the time of the last one, which
    // completes the frame.
    model.Receive(frame[i], 500 + 10 * i);
  }
  ASSERT_EQ(model.command_log().size(), 1u);
  EXPECT_EQ(model.command_log()[0].at_ms, 530u);
}

TEST(AdapterModel, RejectsOutOfRangeSettings) {
  AdapterOptions bad_page;
  bad_page.page = 0x10;
  EXPECT_THROW(AdapterModel{bad_page}, std::invalid_argument);

  // NaN needs its own row because every ordered comparison with it is false, so a test for p < 0
  // or p > 1 alone would let it through.
  for (const double p : {-0.01, 1.01, std::numeric_limits<double>::quiet_NaN()}) {
    for (double FaultOptions::*field :
         {&FaultOptions::drop, &FaultOptions::late, &FaultOptions::refuse_ack, &FaultOptions::garbage,
          &FaultOptions::ignore, &FaultOptions::refuse_status}) {
      AdapterOptions options;
      options.faults.*field = p;
      EXPECT_THROW(AdapterModel{options}, std::invalid_argument) << p;
    }
  }

  AdapterModel model;
  // 0x10 is the first page past 0xF. The accessors report it as out_of_range, while bad options
  // make the constructor throw invalid_argument.
  EXPECT_THROW(model.set_cursor(0x10, 0), std::out_of_range);
  EXPECT_THROW(model.set_memory(0x10, 0, 0), std::out_of_range);
  EXPECT_THROW((void)model.memory(0x10, 0), std::out_of_range);
}

}  // namespace
}  // namespace korvane::sim
