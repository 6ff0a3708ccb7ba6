/*
 * Checks when queued reply bytes may leave. Add queues a byte with its due time, TakeDue hands it
 * out once the given time has reached that point, and Sent reports the moment a byte really went
 * out, from which the pacing gap is counted. Times are plain nanosecond arguments, so no test
 * waits on a real clock.
 */
#include "sim/reply_scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/case_name.h"

namespace korvane::sim {
namespace {

constexpr std::int64_t kMs = 1'000'000;

TEST(ReplyScheduler, HoldsEachByteUntilItIsDue) {
  ReplyScheduler scheduler(false);
  EXPECT_FALSE(scheduler.NextSendTime().has_value());
  scheduler.Add(0x03, 10 * kMs);
  EXPECT_EQ(scheduler.NextSendTime(), 10 * kMs);
  // One nanosecond early must give nothing, and the byte must still be there for the next call.
  EXPECT_FALSE(scheduler.TakeDue(10 * kMs - 1).has_value());
  EXPECT_EQ(scheduler.TakeDue(10 * kMs), 0x03);
  EXPECT_TRUE(scheduler.empty());
}

// One line cannot overtake itself: a short-delay reply queued behind a late one waits for it.
TEST(ReplyScheduler, KeepsTheOrderOfReplies) {
  ReplyScheduler scheduler(false);
  scheduler.Add(0xAA, 250 * kMs);
  scheduler.Add(0xBB, 20 * kMs);
  EXPECT_FALSE(scheduler.TakeDue(100 * kMs).has_value());
  EXPECT_EQ(scheduler.TakeDue(250 * kMs), 0xAA);
  EXPECT_EQ(scheduler.TakeDue(250 * kMs), 0xBB);
}

// Sent is reported here too, but without pacing it must not delay the second byte.
TEST(ReplyScheduler, WithoutPacingBytesGoBackToBack) {
  ReplyScheduler scheduler(false);
  scheduler.Add(0x01, 0);
  scheduler.Add(0x02, 0);
  EXPECT_EQ(scheduler.TakeDue(5), 0x01);
  scheduler.Sent(5);
  EXPECT_EQ(scheduler.TakeDue(5), 0x02);
}

struct PaceCase {
  std::string name;
  std::int64_t last_sent_ns;
  std::int64_t due_ns;
  std::int64_t expected_send_ns;
};

class PacingTest : public ::testing::TestWithParam<PaceCase> {};

// The second byte goes at the later of its due time and the last send plus the gap. Due at 500'000
// after a send at 0, it waits until 1'041'700; due at 2 ms, it goes at 2 ms.
TEST_P(PacingTest, SpacesBytesByOneCharacterTime) {
  ReplyScheduler scheduler(true);
  scheduler.Add(0x10, 0);
  ASSERT_EQ(scheduler.TakeDue(0), 0x10);
  scheduler.Sent(GetParam().last_sent_ns);
  scheduler.Add(0x20, GetParam().due_ns);
  EXPECT_EQ(scheduler.NextSendTime(), GetParam().expected_send_ns);
  EXPECT_FALSE(scheduler.TakeDue(GetParam().expected_send_ns - 1).has_value());
  EXPECT_EQ(scheduler.TakeDue(GetParam().expected_send_ns), 0x20);
}

INSTANTIATE_TEST_SUITE_P(Gaps, PacingTest,
                         ::testing::Values(PaceCase{"DueAtOnce", 0, 0, 1'041'700},
                                           PaceCase{"MeasuredFromSent", 3 * kMs, 3 * kMs,
                                                    3 * kMs + 1'041'700},
                                           PaceCase{"DueInsideTheGap", 0, 500'000, 1'041'700},
                                           PaceCase{"DueAfterTheGap", 0, 2 * kMs, 2 * kMs}),
                         testing::CaseName());

TEST(ReplyScheduler, PacingGapIsOneCharacterAt9600Baud) {
  // 10 bits (start, 8 data, stop) at 9600 bit/s, and no shorter.
  EXPECT_GE(kPacedByteGapNs * 9600, 10LL * 1'000'000'000);
  // One character takes 10 / 9600 s, about 1'041'667 ns. The upper bound keeps the rounding up
  // below a microsecond.
  EXPECT_LT(kPacedByteGapNs, 1'042'000);
}

}  // namespace
}  // namespace korvane::sim
