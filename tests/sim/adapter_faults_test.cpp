/*
 * Runs AdapterModel with faults switched on in FaultOptions and compares the replies with what the
 * model did internally. WithFaults builds a model from a known state, Feed returns replies with
 * their delays, and FeedBytes gives just the reply bytes. The cursor, memory and command_log()
 * then tell a lost answer apart from a command that was not carried out. A probability of 1.0
 * makes a fault certain, so single exchanges can be checked exactly, while fractional ones are
 * judged over long seeded runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sim/adapter_model.h"
#include "tests/sim/case_name.h"
#include "tests/sim/wire_bytes.h"

namespace korvane::sim {
namespace {

using testing::Feed;
using testing::FeedBytes;
using testing::FrameBytes;
using Bytes = std::vector<std::uint8_t>;

// Fixed so that tests with fractional probabilities draw the same sequence on each run and their
// bounds cannot pass one time and fail the next.
constexpr std::uint32_t kSeed = 20240601;

// Page, address and fill get three different values, so a read-back shows which of them was
// answered. The fill of 0x80 leaves room for a data step in both directions. The callback runs
// after the seed is assigned and could therefore replace it.
AdapterModel WithFaults(const std::function<void(FaultOptions&)>& set) {
  AdapterOptions options;
  options.page = 0x3;
  options.address = 0x1A;
  options.fill = 0x80;
  options.faults.seed = kSeed;
  set(options.faults);
  return AdapterModel(options);
}

TEST(AdapterFaults, DropLosesRepliesButCommandsStillRun) {
  AdapterModel model = WithFaults([](FaultOptions& f) { f.drop = 1.0; });
  EXPECT_TRUE(Feed(model, {0x69, 0x65, 0x6A, 0x65}).empty());
  EXPECT_TRUE(Feed(model, FrameBytes(kCmdPageUp)).empty());
  EXPECT_EQ(model.page(), 0x4) << "a lost acknowledgement does not undo the command";
  ASSERT_EQ(model.command_log().size(), 1u);
  EXPECT_TRUE(model.command_log()[0].answer_dropped);
  EXPECT_TRUE(model.command_log()[0].executed);
}

struct LateCase {
  std::string name;
  std::uint32_t reply_delay_ms;
  std::uint32_t late_delay_ms;
  std::uint32_t expected_ms;
};

class LateFaultTest : public ::testing::TestWithParam<LateCase> {};

// WithFaults exposes only FaultOptions, while reply_delay_ms sits in AdapterOptions, so the
// options are filled in here. The late delay is added to the normal one for each reply separately:
// with 20 and 250, all three replies carry 270 rather than a growing total.
TEST_P(LateFaultTest, LateReplyComesAfterTheExtraDelay) {
  AdapterOptions options;
  options.reply_delay_ms = GetParam().reply_delay_ms;
  options.faults.late = 1.0;
  options.faults.late_delay_ms = GetParam().late_delay_ms;
  AdapterModel model(options);
  Bytes all = {0x69, 0x65};
  const Bytes frame = FrameBytes(kCmdAddrUp);
  all.insert(all.end(), frame.begin(), frame.end());
  const std::vector<Reply> replies = Feed(model, all);
  // The two query bytes get one reply each and the four-byte frame gets one as a whole, so index 2
  // is the acknowledgement.
  ASSERT_EQ(replies.size(), 3u);
  for (const Reply& reply : replies) {
    EXPECT_EQ(reply.delay_ms, GetParam().expected_ms);
  }
  EXPECT_EQ(replies[2].byte, kAck);
}

INSTANTIATE_TEST_SUITE_P(Delays, LateFaultTest,
                         ::testing::Values(LateCase{"JustPastTheToolsWindow", 0, 250, 250},
                                           LateCase{"AddedToReplyDelay", 20, 250, 270},
                                           LateCase{"Long", 0, 1000, 1000}),
                         testing::CaseName());

TEST(AdapterFaults, DefaultLateDelayMissesTheToolsWindow) {
  EXPECT_GT(FaultOptions{}.late_delay_ms, 200u);
}

TEST(AdapterFaults, GarbageComesJustBeforeTheRealReply) {
  AdapterModel model = WithFaults([](FaultOptions& f) { f.garbage = 1.0; });
  const std::vector<Reply> page = Feed(model, {0x69});
  // Index 0 is the garbage byte and index 1 the real reply. ASSERT ends the test before a shorter
  // list could be indexed.
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[1].byte, 0x03);
  EXPECT_EQ(page[0].delay_ms, page[1].delay_ms);

  const std::vector<Reply> ack = Feed(model, FrameBytes(kCmdPageUp));
  ASSERT_EQ(ack.size(), 2u);
  EXPECT_EQ(ack[1].byte, kAck);
  EXPECT_EQ(model.page(), 0x4);
}

TEST(AdapterFaults, GarbageBytesVaryAndReplayWithTheSeed) {
  auto garbage_of = [](std::uint32_t seed) {
    AdapterOptions options;
    options.faults.garbage = 1.0;
    options.faults.seed = seed;
    AdapterModel model(options);
    Bytes garbage;
    // Sending 0x69 again without its 0x65 is fine, because a new query replaces the pending one.
    // at(0) picks the garbage byte in front of the page reply.
    for (int i = 0; i < 32; ++i) {
      garbage.push_back(Feed(model, {0x69}).at(0).byte);
    }
    return garbage;
  };
  const Bytes first = garbage_of(kSeed);
  EXPECT_EQ(first, garbage_of(kSeed));
  EXPECT_NE(first, garbage_of(kSeed + 1));
  EXPECT_NE(std::count(first.begin(), first.end(), first[0]), 32) << "garbage should not be a constant";
}

struct RefusedCommandCase {
  std::string name;
  std::function<void(FaultOptions&)> fault;
  std::uint8_t expected_answer;
};

class RefusedCommandTest : public ::testing::TestWithParam<RefusedCommandCase> {};

TEST_P(RefusedCommandTest, CommandIsNotCarriedOut) {
  for (const std::uint16_t word :
       {kCmdPageDown, kCmdPageUp, kCmdAddrDown, kCmdAddrUp, kCmdDataUp, kCmdDataDown, kCmdStore}) {
    AdapterModel model = WithFaults(GetParam().fault);
    EXPECT_EQ(FeedBytes(model, FrameBytes(word)), Bytes{GetParam().expected_answer}) << std::hex << word;
    EXPECT_EQ(model.page(), 0x3);
    EXPECT_EQ(model.address(), 0x1A);
    EXPECT_EQ(model.memory(0x3, 0x1A), 0x80);
    EXPECT_EQ(model.store_count(), 0u);
    ASSERT_EQ(model.command_log().size(), 1u);
    EXPECT_FALSE(model.command_log()[0].executed);
    // ignored() stands for a command that was acknowledged but not executed. Since executed is
    // false in each row, it has to be true for the kAck row and false for the kNak rows.
    EXPECT_EQ(model.command_log()[0].ignored(), GetParam().expected_answer == kAck);
    // Queries are not commands: both faults leave them alone.
    EXPECT_EQ(FeedBytes(model, {0x69, 0x65, 0x6A, 0x65}), (Bytes{0x03, 0x1A, kDefaultStatus, 0x80}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedCommandTest,
    ::testing::Values(RefusedCommandCase{"RefuseAck", [](FaultOptions& f) { f.refuse_ack = 1.0; }, kNak},
                      RefusedCommandCase{"Ignore", [](FaultOptions& f) { f.ignore = 1.0; }, kAck},
                      RefusedCommandCase{"RefuseWinsOverIgnore",
                                         [](FaultOptions& f) {
                                           // With both faults certain, the answer shows which is
                                           // decided first: if ignoring won, it would be kAck.
                                           f.refuse_ack = 1.0;
                                           f.ignore = 1.0;
                                         },
                                         kNak}),
    testing::CaseName());

TEST(AdapterFaults, RefusedStoreLeavesEveryOtherCommandAlone) {
  AdapterModel model = WithFaults([](FaultOptions& f) { f.refuse_store = 1.0; });
  EXPECT_EQ(FeedBytes(model, FrameBytes(kCmdStore)), Bytes{kNak});
  EXPECT_EQ(model.store_count(), 0u);
  EXPECT_EQ(FeedBytes(model, FrameBytes(kCmdDataUp)), Bytes{kAck});
  EXPECT_EQ(model.memory(0x3, 0x1A), 0x81);
  EXPECT_EQ(FeedBytes(model, FrameBytes(kCmdAddrUp)), Bytes{kAck});
  EXPECT_EQ(model.address(), 0x1B);
}

TEST(AdapterFaults, RefusedStatusStillDeliversTheData) {
  AdapterModel model = WithFaults([](FaultOptions& f) { f.refuse_status = 1.0; });
  EXPECT_EQ(FeedBytes(model, {0x6A, 0x65}), (Bytes{kRefusedStatus, 0x80}));
  EXPECT_EQ(FeedBytes(model, {0x69, 0x65}), (Bytes{0x03, 0x1A})) << "the page query has no status";
  EXPECT_EQ(FeedBytes(model, FrameBytes(kCmdDataUp)), Bytes{kAck});
}

// Lengths of the runs of refused data queries in a long series.
std::vector<int> RefusalRuns(double probability, std::uint32_t burst, int queries) {
  AdapterModel model = WithFaults([&](FaultOptions& f) {
    f.refuse_status = probability;
    f.refuse_burst = burst;
  });
  // A run is stored only when a normal answer ends it. One still open after the last query is left
  // out, because it may have been cut short and would then break the minimum length the caller
  // checks. Two refusals, a normal answer and one more refusal give {2}.
  std::vector<int> runs;
  int current = 0;
  for (int i = 0; i < queries; ++i) {
    const bool refused = FeedBytes(model, {0x6A, 0x65}).at(0) == kRefusedStatus;
    if (refused) {
      ++current;
    } else if (current > 0) {
      runs.push_back(current);
      current = 0;
    }
  }
  return runs;
}

TEST(AdapterFaults, RefusedStatusBurstCoversTheFollowingQueries) {
  for (const std::uint32_t burst : {1u, 3u, 7u}) {
    const std::vector<int> runs = RefusalRuns(0.1, burst, 2000);
    // Without this guard an empty list would let the loop below pass without checking a single
    // run.
    ASSERT_GT(runs.size(), 10u);
    for (const int run : runs) {
      // The refusal that starts a burst comes on top of the queries the burst covers, so a burst
      // of 3 gives runs of at least 4. There is no upper limit, as a further refusal may follow
      // directly.
      EXPECT_GE(run, static_cast<int>(burst) + 1) << "burst " << burst;
    }
  }
  const std::vector<int> single = RefusalRuns(0.1, 0, 2000);
  EXPECT_NE(std::count(single.begin(), single.end(), 1), 0) << "without a burst, lone refusals happen";
}

struct RateCase {
  std::string name;
  std::function<void(FaultOptions&, double)> set;
  // Whether a page query of the given model showed the fault.
  std::function<bool(const std::vector<Reply>&)> shows;
};

class FaultRateTest : public ::testing::TestWithParam<RateCase> {};

// A probability between 0 and 1 must be honoured roughly, not rounded to never or always.
TEST_P(FaultRateTest, HappensAboutAsOftenAsAskedFor) {
  AdapterModel model = WithFaults([&](FaultOptions& f) { GetParam().set(f, 0.25); });
  int hits = 0;
  constexpr int kQueries = 2000;
  for (int i = 0; i < kQueries; ++i) {
    hits += GetParam().shows(Feed(model, {0x69})) ? 1 : 0;
  }
  // The expected count is 500 of 2000. The limits are strict, so 401 to 599 hits pass, which is
  // about five standard deviations either way.
  EXPECT_GT(hits, kQueries * 20 / 100);
  EXPECT_LT(hits, kQueries * 30 / 100);
}

// Each predicate judges the replies to one page query, which normally is a single reply without
// delay. The Late row relies on reply_delay_ms staying at its default of 0; otherwise each reply
// would count as late.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultRateTest,
    ::testing::Values(RateCase{"Drop", [](FaultOptions& f, double p) { f.drop = p; },
                               [](const std::vector<Reply>& r) { return r.empty(); }},
                      RateCase{"Late", [](FaultOptions& f, double p) { f.late = p; },
                               [](const std::vector<Reply>& r) { return r.at(0).delay_ms > 0; }},
                      RateCase{"Garbage", [](FaultOptions& f, double p) { f.garbage = p; },
                               [](const std::vector<Reply>& r) { return r.size() == 2; }}),
    testing::CaseName());

// The same seed and input give the same run, so a failure seen once can be replayed.
TEST(AdapterFaults, SeedReplaysTheWholeRun) {
  auto run = [](std::uint32_t seed) {
    AdapterOptions options;
    // Designated initializers must follow the declaration order of FaultOptions, and fields not
    // named here keep their defaults.
    options.faults = {.drop = 0.2,
                      .late = 0.2,
                      .refuse_ack = 0.2,
                      .garbage = 0.2,
                      .ignore = 0.2,
                      .refuse_status = 0.2,
                      .refuse_burst = 2,
                      .seed = seed};
    AdapterModel model(options);
    std::vector<Reply> replies;
    for (int i = 0; i < 200; ++i) {
      for (const auto& bytes :
           {Bytes{0x69, 0x65, 0x6A, 0x65}, FrameBytes(kCmdAddrUp), FrameBytes(kCmdDataUp)}) {
        const std::vector<Reply> got = Feed(model, bytes);
        replies.insert(replies.end(), got.begin(), got.end());
      }
    }
    return std::make_pair(replies, model.command_log());
  };
  const auto first = run(kSeed);
  EXPECT_EQ(first, run(kSeed));
  // Only the replies have to differ for another seed, whereas the same seed must reproduce the
  // command log as well.
  EXPECT_NE(first.first, run(kSeed + 1).first);
}

TEST(AdapterFaults, NoFaultsByDefault) {
  AdapterModel model;
  for (int i = 0; i < 500; ++i) {
    // kCmdStart moves neither cursor nor data, so the same replies are expected in each of the 500
    // rounds.
    EXPECT_EQ(Feed(model, {0x6A, 0x65}), (std::vector<Reply>{{kDefaultStatus, 0}, {0x00, 0}}));
    EXPECT_EQ(Feed(model, FrameBytes(kCmdStart)), (std::vector<Reply>{{kAck, 0}}));
  }
}

}  // namespace
}  // namespace korvane::sim
