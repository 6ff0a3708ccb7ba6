/*
 * Drives the data-changing step against the simulated adapter, one call per virtual tick, with the
 * cursor normally already on the target cell. A call reads the cursor and byte back, then either
 * sends one step towards the wanted value or, when the byte matches, uses up a confirmation. The
 * confirmation count lives in the shared AppState between calls, so a test that needs another
 * count sets it after SetUp has run.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/protocol.h"
#include "platform/text/text_conversion.h"
#include "tests/engine/engine_fixture.h"

namespace korvane::testing {
namespace {

using Words = std::vector<std::uint16_t>;

constexpr std::uint8_t kPage = 0x4;
constexpr std::uint8_t kAddr = 0x81;

class DataAdjustmentTest : public EngineTest {
 protected:
  void SetUp() override {
    adapter.model().set_cursor(kPage, kAddr);
    StartOperation();
  }
  // Takes a fresh flag for each call because the step leaves a raised one standing; a mismatch
  // fails the test here.
  StepOutcome ChangeTo(std::uint8_t data) {
    bool mismatch = false;
    StepOutcome outcome = Change(kPage, kAddr, data, mismatch);
    EXPECT_FALSE(mismatch);
    return outcome;
  }
};

struct DataRun {
  std::uint8_t from;
  std::uint8_t to;
  // The distance between the two values: 0x05 to 0x08 takes 3.
  std::size_t commands;
  // One call per command plus four that find the byte right, so 3 commands take 7 calls and an
  // equal byte takes 4.
  std::size_t calls;
};
void PrintTo(const DataRun& run, std::ostream* os) {
  *os << int(run.from) << " -> " << int(run.to);
}

class DataRunTest : public DataAdjustmentTest, public ::testing::WithParamInterface<DataRun> {};

TEST_P(DataRunTest, StepsAlongTheLineAndConfirmsFourTimes) {
  const DataRun& run = GetParam();
  adapter.model().set_memory(kPage, kAddr, run.from);
  const auto before = adapter.model().memory_image();

  Words sent;
  std::size_t calls = 0;
  bool done = false;
  // The bound lies far above the longest run of 259 calls, so a step that never finishes fails the
  // count below instead of hanging.
  while (!done && calls < 1000) {
    const StepOutcome outcome = ChangeTo(run.to);
    ++calls;
    done = outcome.result;
    EXPECT_EQ(outcome.texts.PageText, "$4");
    EXPECT_EQ(outcome.texts.AddrText, "$81");
    sent.insert(sent.end(), outcome.commands.begin(), outcome.commands.end());
  }
  EXPECT_EQ(calls, run.calls);
  // One direction only: the data never crosses 0xFF/0x00.
  EXPECT_EQ(sent, Repeated(run.from < run.to ? CmdDataUp : CmdDataDown, run.commands));
  EXPECT_EQ(adapter.model().memory(kPage, kAddr), run.to);
  auto expected = before;
  // The image holds 256 bytes a page, so cell 4:81 is at 4 * 256 + 129 = 1153.
  expected[kPage * 256u + kAddr] = run.to;
  EXPECT_EQ(adapter.model().memory_image(), expected) << "only the target cell changes";
}

// From 0xFE to 0x01 three steps up through the wrap would be shorter, but 253 steps down are
// expected.
INSTANTIATE_TEST_SUITE_P(WorkedRuns, DataRunTest,
                         ::testing::Values(DataRun{0x05, 0x08, 3, 7}, DataRun{0x08, 0x08, 0, 4},
                                           DataRun{0xFE, 0x01, 253, 257}, DataRun{0x00, 0xFF, 255, 259},
                                           DataRun{0xFF, 0x00, 255, 259}));

TEST_F(DataAdjustmentTest, WorkedRunTextsAndConfirmations) {
  adapter.model().set_memory(kPage, kAddr, 0x05);
  // Each text is the byte read before that call's command, so the first call shows $05 although it
  // already sends a step up.
  const char* data_texts[] = {"$05", "$06", "$07", "$08", "$08", "$08", "$08"};
  // Calls that send a step leave the count at 3. The matching calls take it to 2, 1 and 0, and the
  // one that finds it at 0 reports the end.
  const int confirm_after[] = {3, 3, 3, 2, 1, 0, 0};
  for (int call = 0; call < 7; ++call) {
    const StepOutcome outcome = ChangeTo(0x08);
    EXPECT_EQ(outcome.texts.DataText, data_texts[call]) << "call " << call + 1;
    EXPECT_EQ(outcome.confirm_count, confirm_after[call]) << "call " << call + 1;
    EXPECT_EQ(outcome.result, call == 6);
  }
}

TEST_F(DataAdjustmentTest, CursorElsewhereRaisesMismatchWithNothingSent) {
  struct Case {
    std::uint8_t page;
    std::uint8_t addr;
  };
  adapter.model().set_memory(0x4, 0x80, 0x11);
  adapter.model().set_memory(0x5, 0x81, 0x22);
  for (const Case c : {Case{0x4, 0x80}, Case{0x5, 0x81}}) {  // address wrong, then page wrong
    adapter.model().set_cursor(c.page, c.addr);
    // A value other than the starting 3 shows that a mismatch neither uses up a confirmation nor
    // resets the count.
    AppState.ConfirmCount = 2;
    bool mismatch = false;
    const StepOutcome outcome = Change(kPage, kAddr, 0x99, mismatch);
    EXPECT_TRUE(mismatch);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.frames_sent, 0u);
    EXPECT_EQ(outcome.confirm_count, 2);
    EXPECT_EQ(outcome.texts.PageText, PageToText(c.page));
    EXPECT_EQ(outcome.texts.AddrText, ByteToText(c.addr));
    EXPECT_EQ(outcome.texts.DataText, ByteToText(adapter.model().memory(c.page, c.addr)));
  }
}

TEST_F(DataAdjustmentTest, MismatchIsNeverCleared) {
  adapter.model().set_memory(kPage, kAddr, 0x10);
  // With the cursor on the target nothing raises the flag, so it stays true only because the step
  // leaves it alone. The caller has to clear it.
  bool mismatch = true;
  Change(kPage, kAddr, 0x10, mismatch);
  EXPECT_TRUE(mismatch);
}

TEST_F(DataAdjustmentTest, FailedReadsDoNothingAndRaiseNoMismatch) {
  struct Case {
    const char* what;
    bool muted;
    const char* page_text;
    const char* addr_text;
  };
  adapter.model().set_cursor(0x9, 0x09);  // elsewhere: a failed read must still not raise the mismatch
  // Without a reply all three texts stay at a bare "$"; with a refused status the page and address
  // are still read and only the data is missing.
  for (const Case c : {Case{"no reply", true, "$", "$"}, Case{"refused status", false, "$9", "$09"}}) {
    adapter.muted = c.muted;
    adapter.model().set_status(0x00);
    AppState.ConfirmCount = 1;
    bool mismatch = false;
    const StepOutcome outcome = Change(kPage, kAddr, 0x10, mismatch);
    EXPECT_FALSE(mismatch) << c.what;
    EXPECT_FALSE(outcome.result) << c.what;
    EXPECT_EQ(outcome.frames_sent, 0u) << c.what;
    EXPECT_EQ(outcome.confirm_count, 1) << c.what;
    EXPECT_EQ(outcome.texts.PageText, c.page_text) << c.what;
    EXPECT_EQ(outcome.texts.AddrText, c.addr_text) << c.what;
    EXPECT_EQ(outcome.texts.DataText, "$") << c.what;
  }
}

TEST_F(DataAdjustmentTest, ConfirmationsCarryOverADifferentReadBack) {
  adapter.model().set_memory(kPage, kAddr, 0x40);
  EXPECT_EQ(ChangeTo(0x40).confirm_count, 2);
  adapter.model().set_memory(kPage, kAddr, 0x41);  // the device changed the byte under the cursor
  const StepOutcome outcome = ChangeTo(0x40);
  // Correcting the byte costs no confirmation and restores none, so the four matching read-backs
  // need not follow one another.
  EXPECT_EQ(outcome.commands, Words{CmdDataDown});
  EXPECT_EQ(outcome.confirm_count, 2);
  EXPECT_EQ(ChangeTo(0x40).confirm_count, 1);
  EXPECT_EQ(ChangeTo(0x40).confirm_count, 0);
  EXPECT_TRUE(ChangeTo(0x40).result);
}

TEST_F(DataAdjustmentTest, NeverTouchesTheNavigationState) {
  for (const std::uint8_t state : {GotoStart, GotoSeekPage, GotoSeekAddr}) {
    AppState.GotoState = state;
    adapter.model().set_memory(kPage, kAddr, 0x00);
    StartOperation();
    // StartOperation has just set GotoState to GotoStart, so the state under test must be put in
    // after it.
    AppState.GotoState = state;
    bool done = false;
    // Five steps up and four confirmations need 9 calls, well within the 20 allowed.
    for (int call = 0; call < 20 && !done; ++call) {
      done = ChangeTo(0x05).result;
      EXPECT_EQ(AppState.GotoState, state);
    }
    EXPECT_TRUE(done);
  }
}

}  // namespace
}  // namespace korvane::testing
