#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/adapter_model.h"
#include "sim/wrong_speed.h"
#include "tests/sim/case_name.h"
#include "tests/sim/wire_bytes.h"

namespace korvane::sim {
namespace {

using testing::FeedBytes;
using testing::FrameBytes;
using Bytes = std::vector<std::uint8_t>;

AdapterModel WithLine(const std::function<void(LineOptions&)>& set) {
  AdapterOptions options;
  options.page = 0x3;
  options.address = 0x1A;
  options.fill = 0x80;
  set(options.line);
  return AdapterModel(options);
}

struct AbsentCase {
  std::string name;
  LineMode mode;
  // Whether every byte comes back.
  bool echoes;
};

class AbsentAdapterTest : public ::testing::TestWithParam<AbsentCase> {};

// Neither a silent line nor an echoing one has an adapter behind it: nothing the tool sends is carried out.
TEST_P(AbsentAdapterTest, NothingReachesTheAdapter) {
  AdapterModel model = WithLine([](LineOptions& line) { line.mode = GetParam().mode; });
  Bytes sent = FrameBytes(kCmdPageUp);
  const Bytes queries{0x69, 0x65, 0x6A, 0x65, 0x65, 0x13};
  sent.insert(sent.end(), queries.begin(), queries.end());
  EXPECT_EQ(FeedBytes(model, sent), GetParam().echoes ? sent : Bytes{});
  EXPECT_EQ(model.page(), 0x3);
  EXPECT_TRUE(model.command_log().empty());
  EXPECT_EQ(model.page_addr_queries(), 0u);
  EXPECT_EQ(model.data_queries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, AbsentAdapterTest,
                         ::testing::Values(AbsentCase{"Silent", LineMode::kSilent, false},
                                           AbsentCase{"Echo", LineMode::kEcho, true}),
                         testing::CaseName());

TEST(LineFaults, EchoGoesBackAtOnceWhateverTheReplyDelay) {
  AdapterOptions options;
  options.line.mode = LineMode::kEcho;
  options.reply_delay_ms = 40;
  options.faults.drop = 1.0;
  AdapterModel model(options);
  EXPECT_EQ(model.Receive(0x69), (std::vector<Reply>{{0x69, 0}}));
}

struct AnsweredKindsCase {
  std::string name;
  bool commands;
  bool page_address;
  bool data;
  // Replies to a page-up frame, 0x69, 0x65, 0x6A, 0x65, and then 0x6A, 0x69, 0x65.
  Bytes frame;
  Bytes page_address_query;
  Bytes data_query;
  Bytes after_an_abandoned_data_query;
};

class AnsweredKindsTest : public ::testing::TestWithParam<AnsweredKindsCase> {};

// Unanswered exchanges still reach the adapter: the frame is carried out (the page moved from 3 to 4), and
// a data query left without its 0x65 does not disturb the page/address query after it.
TEST_P(AnsweredKindsTest, OnlyTheseKindsGetAReply) {
  const AnsweredKindsCase& row = GetParam();
  AdapterModel model = WithLine([&](LineOptions& line) {
    line.answer_commands = row.commands;
    line.answer_page_address = row.page_address;
    line.answer_data = row.data;
  });
  EXPECT_EQ(FeedBytes(model, FrameBytes(kCmdPageUp)), row.frame);
  EXPECT_EQ(FeedBytes(model, {0x69, 0x65}), row.page_address_query);
  EXPECT_EQ(FeedBytes(model, {0x6A, 0x65}), row.data_query);
  EXPECT_EQ(FeedBytes(model, {0x6A, 0x69, 0x65}), row.after_an_abandoned_data_query);
  EXPECT_EQ(model.page(), 0x4);
  ASSERT_EQ(model.command_log().size(), 1u);
  EXPECT_TRUE(model.command_log()[0].executed);
  EXPECT_EQ(model.command_log()[0].answer_dropped, !row.commands);
  EXPECT_EQ(model.page_addr_queries(), 2u);
  EXPECT_EQ(model.data_queries(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AnsweredKindsTest,
    ::testing::Values(
        AnsweredKindsCase{"CommandOnly", true, false, false, {kAck}, {}, {}, {}},
        AnsweredKindsCase{"PageAddressOnly", false, true, false, {}, {0x04, 0x1A}, {}, {0x04, 0x1A}},
        AnsweredKindsCase{"DataOnly", false, false, true, {}, {}, {kDefaultStatus, 0x80}, {kDefaultStatus}},
        AnsweredKindsCase{
            "QueriesOnly", false, true, true, {}, {0x04, 0x1A}, {kDefaultStatus, 0x80}, {0xF0, 0x04, 0x1A}},
        AnsweredKindsCase{"Nothing", false, false, false, {}, {}, {}, {}}),
    testing::CaseName());

struct EveryCase {
  std::string name;
  std::uint32_t every;
  // Replies to the start frame, four page/address queries and four data queries, one entry each.
  std::vector<Bytes> replies;
};

class AnswerEveryTest : public ::testing::TestWithParam<EveryCase> {};

TEST_P(AnswerEveryTest, AnswersOneExchangeInN) {
  AdapterModel model = WithLine([](LineOptions& line) { line.answer_every = GetParam().every; });
  std::vector<Bytes> replies{FeedBytes(model, FrameBytes(kCmdStart))};
  for (int i = 0; i < 4; ++i) {
    replies.push_back(FeedBytes(model, {0x69, 0x65}));
  }
  for (int i = 0; i < 4; ++i) {
    replies.push_back(FeedBytes(model, {0x6A, 0x65}));
  }
  EXPECT_EQ(replies, GetParam().replies);
}

const Bytes kStartAck{kAck};
const Bytes kPageAddr{0x03, 0x1A};
const Bytes kStatusData{kDefaultStatus, 0x80};

INSTANTIATE_TEST_SUITE_P(
    Counts, AnswerEveryTest,
    ::testing::Values(
        EveryCase{"Every",
                  1,
                  {kStartAck, kPageAddr, kPageAddr, kPageAddr, kPageAddr, kStatusData, kStatusData,
                   kStatusData, kStatusData}},
        EveryCase{"OneInTwo", 2, {kStartAck, {}, kPageAddr, {}, kPageAddr, {}, kStatusData, {}, kStatusData}},
        EveryCase{"OneInThree", 3, {kStartAck, {}, {}, kPageAddr, {}, {}, kStatusData, {}, {}}},
        EveryCase{"OnlyTheFirst", 100, {kStartAck, {}, {}, {}, {}, {}, {}, {}, {}}}),
    testing::CaseName());

// The adapter understands the tool at its speed; only what it sends back is garbled.
TEST(LineFaults, WrongSpeedGarblesTheRepliesButCommandsStillRun) {
  AdapterModel model = WithLine([](LineOptions& line) { line.reply_baud = 19200; });
  EXPECT_EQ(FeedBytes(model, FrameBytes(kCmdPageUp)), Bytes{0xFC}) << "0x01 at 19200 baud";
  EXPECT_EQ(model.page(), 0x4);
  EXPECT_FALSE(model.command_log().at(0).answer_dropped);
  // 0x04 and 0x1A read as 0xF9 and 0xFA; 0xF0 and 0x80 as 0xFE and 0xF8.
  EXPECT_EQ(FeedBytes(model, {0x69, 0x65, 0x6A, 0x65}), (Bytes{0xF9, 0xFA, 0xFE, 0xF8}));
}

// The random byte the garbage fault puts before a reply goes out back to back with it, at the same speed.
TEST(LineFaults, WrongSpeedTakesAGarbageByteAndItsReplyTogether) {
  AdapterOptions options;
  options.faults.garbage = 1.0;
  AdapterModel plain(options);
  options.line.reply_baud = 19200;
  AdapterModel garbled(options);
  const Bytes both = FeedBytes(plain, {0x69});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(FeedBytes(garbled, {0x69}), ReceivedAtLineSpeed(both, 19200));
}

TEST(LineFaults, ImpossibleLinesAreRefused) {
  for (const std::uint32_t baud : {0u, 9601u, 14400u}) {
    AdapterOptions options;
    options.line.reply_baud = baud;
    EXPECT_THROW(AdapterModel{options}, std::invalid_argument) << baud;
  }
  AdapterOptions options;
  options.line.answer_every = 0;
  EXPECT_THROW(AdapterModel{options}, std::invalid_argument);
}

}  // namespace
}  // namespace korvane::sim
