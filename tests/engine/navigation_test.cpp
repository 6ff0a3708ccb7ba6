// The Go to step by step (engine/navigation.cpp): the phases, what each call sends and shows, and what an
// unanswered or refused reply leaves as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/protocol.h"
#include "platform/text/text_conversion.h"
#include "tests/engine/engine_fixture.h"

namespace korvane::testing {
namespace {

using Words = std::vector<std::uint16_t>;

class NavigationTest : public EngineTest {
 protected:
  // Puts the operation in the address phase with the cursor at page/address, as a completed page phase
  // leaves it.
  void AtAddressPhase(std::uint8_t page, std::uint8_t address, std::uint8_t confirm = 3) {
    adapter.model().set_cursor(page, address);
    AppState.GotoState = GotoSeekAddr;
    AppState.ConfirmCount = confirm;
  }
};

TEST_F(NavigationTest, WorkedRunFromPageEAddress10ToPage2AddressF0) {
  adapter.model().set_cursor(0xE, 0x10);
  for (int address = 0; address < 256; ++address) {
    adapter.model().set_memory(0x2, static_cast<std::uint8_t>(address),
                               static_cast<std::uint8_t>(address ^ 0x5A));
  }
  StartOperation();

  std::vector<StepOutcome> calls;
  for (int call = 1; call <= 100; ++call) {
    calls.push_back(Goto(0x2, 0xF0));
    if (calls.back().result)
      break;
  }
  ASSERT_EQ(calls.size(), 42u) << "completes on the 42nd call";

  Words sent;
  for (const auto& call : calls)
    sent.insert(sent.end(), call.commands.begin(), call.commands.end());
  Words expected = {CmdStart};
  for (const auto word : Repeated(CmdPageUp, 4))
    expected.push_back(word);
  for (const auto word : Repeated(CmdAddrDown, 32))
    expected.push_back(word);
  EXPECT_EQ(sent, expected);

  // Call 1: the start command, nothing read.
  EXPECT_EQ(calls[0].texts.PageText + calls[0].texts.AddrText + calls[0].texts.DataText, "$$$");
  EXPECT_EQ(calls[0].goto_state, GotoSeekPage);
  // Calls 2 to 5 step the page up from E; call 6 finds page 2 and changes phase with nothing sent.
  const char* pages[] = {"$E", "$F", "$0", "$1", "$2"};
  for (int i = 0; i < 5; ++i) {
    const StepOutcome& call = calls[static_cast<std::size_t>(1 + i)];
    EXPECT_EQ(call.texts.PageText, pages[i]) << "call " << i + 2;
    EXPECT_EQ(call.texts.AddrText, "$10") << "call " << i + 2;
    EXPECT_EQ(call.texts.DataText, "$") << "no data is read in the page phase";
    EXPECT_EQ(call.commands, i < 4 ? Words{CmdPageUp} : Words{}) << "call " << i + 2;
  }
  EXPECT_EQ(calls[5].goto_state, GotoSeekAddr);
  // Calls 7 to 38 step the address down from 10 across 00 to F1, showing each cell's data.
  for (int i = 0; i < 32; ++i) {
    const StepOutcome& call = calls[static_cast<std::size_t>(6 + i)];
    const auto address = static_cast<std::uint8_t>(0x10 - i);
    EXPECT_EQ(call.texts.PageText, "$2");
    EXPECT_EQ(call.texts.AddrText, ByteToText(address)) << "call " << i + 7;
    EXPECT_EQ(call.texts.DataText, ByteToText(static_cast<std::uint8_t>(address ^ 0x5A))) << "call " << i + 7;
    EXPECT_EQ(call.confirm_count, 3);
  }
  // Calls 39 to 42 confirm at F0: 3 to 2, 2 to 1, 1 to 0, then complete.
  for (int i = 0; i < 4; ++i) {
    const StepOutcome& call = calls[static_cast<std::size_t>(38 + i)];
    EXPECT_EQ(call.texts.AddrText, "$F0");
    EXPECT_EQ(call.texts.DataText, ByteToText(0xF0 ^ 0x5A));
    EXPECT_EQ(call.confirm_count, i < 3 ? 2 - i : 0);
    EXPECT_EQ(call.result, i == 3);
    EXPECT_TRUE(call.commands.empty());
    EXPECT_EQ(call.goto_state, GotoSeekAddr);
  }
}

TEST_F(NavigationTest, TargetPageAlreadyUnderTheCursorChangesPhaseWithNothingSent) {
  adapter.model().set_cursor(0x7, 0x44);
  AppState.GotoState = GotoSeekPage;
  AppState.ConfirmCount = 3;
  const StepOutcome call = Goto(0x7, 0x40);
  EXPECT_EQ(call.frames_sent, 0u);
  EXPECT_EQ(call.goto_state, GotoSeekAddr);
  EXPECT_EQ(call.confirm_count, 3) << "the page phase's match does not count";
  EXPECT_EQ(call.texts.PageText, "$7");
  EXPECT_EQ(call.texts.AddrText, "$44");
  EXPECT_EQ(call.texts.DataText, "$");
}

TEST_F(NavigationTest, CursorAlreadyAtTheTargetTakesFourCallsAndNoCommand) {
  AtAddressPhase(0x3, 0x1A);
  for (int call = 1; call <= 4; ++call) {
    const StepOutcome outcome = Goto(0x3, 0x1A);
    EXPECT_EQ(outcome.result, call == 4);
    EXPECT_EQ(outcome.frames_sent, 0u);
  }
}

TEST_F(NavigationTest, StartNeverAcknowledgedRepeatsTheStartAndShowsNothing) {
  adapter.model().set_cursor(0x1, 0x01);
  StartOperation();
  adapter.muted = true;  // the frames go out but nothing answers
  for (int call = 0; call < 5; ++call) {
    const StepOutcome outcome = Goto(0x2, 0x02);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.frames_sent, 1u);
    EXPECT_EQ(outcome.goto_state, GotoStart);
    EXPECT_EQ(outcome.texts.PageText + outcome.texts.AddrText + outcome.texts.DataText, "$$$");
  }
  EXPECT_EQ(port.WrittenBytes().size(), 20u) << "nothing but the five start frames";
}

TEST_F(NavigationTest, RefusedStartAcknowledgementKeepsTheStartPhase) {
  sim::AdapterOptions options;
  options.faults.refuse_ack = 1.0;
  AdapterOnFakePort refusing(port, options);
  StartOperation();
  const StepOutcome outcome = Goto(0x2, 0x02);
  EXPECT_EQ(outcome.goto_state, GotoStart);
  EXPECT_EQ(refusing.model().command_log().size(), 1u);
}

TEST_F(NavigationTest, UnansweredQueryInEitherPhaseSendsNothingAndKeepsTheState) {
  for (const std::uint8_t phase : {GotoSeekPage, GotoSeekAddr}) {
    adapter.model().set_cursor(0x1, 0x01);
    AppState.GotoState = phase;
    AppState.ConfirmCount = 2;
    adapter.muted = true;
    const StepOutcome outcome = Goto(0x4, 0x04);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.frames_sent, 0u) << "phase " << int(phase);
    EXPECT_EQ(outcome.goto_state, phase);
    EXPECT_EQ(outcome.confirm_count, 2);
    EXPECT_EQ(outcome.texts.PageText + outcome.texts.AddrText + outcome.texts.DataText, "$$$");
    adapter.muted = false;
  }
}

TEST_F(NavigationTest, RefusedDataStatusShowsPageAndAddressOnlyAndDoesNotAdvance) {
  AtAddressPhase(0x2, 0x20, 1);
  adapter.model().set_status(0x00);
  for (int call = 0; call < 3; ++call) {
    const StepOutcome outcome = Goto(0x2, 0x20);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.frames_sent, 0u);
    EXPECT_EQ(outcome.confirm_count, 1);
    EXPECT_EQ(outcome.texts.PageText, "$2");
    EXPECT_EQ(outcome.texts.AddrText, "$20");
    EXPECT_EQ(outcome.texts.DataText, "$");
  }
  adapter.model().set_status(0xF1);
  EXPECT_FALSE(Goto(0x2, 0x20).result);
  EXPECT_TRUE(Goto(0x2, 0x20).result);
}

TEST_F(NavigationTest, OtherPageInTheAddressPhaseGoesBackToThePagePhaseWithNothingSent) {
  AtAddressPhase(0x5, 0x50, 2);
  adapter.model().set_memory(0x5, 0x50, 0xC3);
  const StepOutcome outcome = Goto(0x6, 0x50);
  EXPECT_EQ(outcome.goto_state, GotoSeekPage);
  EXPECT_EQ(outcome.frames_sent, 0u);
  EXPECT_EQ(outcome.confirm_count, 2);
  EXPECT_EQ(outcome.texts.PageText, "$5");
  EXPECT_EQ(outcome.texts.AddrText, "$50");
  EXPECT_EQ(outcome.texts.DataText, "$C3");
}

// Confirmations need not follow one another: a failed read, a read-back of another address and a return to
// the page phase all leave the count where it stood, so the fourth matching read-back completes.
TEST_F(NavigationTest, ConfirmationsCarryOverInterruptions) {
  AtAddressPhase(0x2, 0xF0);
  EXPECT_EQ(Goto(0x2, 0xF0).confirm_count, 2);

  adapter.muted = true;  // a failed read
  EXPECT_EQ(Goto(0x2, 0xF0).confirm_count, 2);
  adapter.muted = false;

  adapter.model().set_cursor(0x2, 0xF1);  // another address: one step back
  StepOutcome outcome = Goto(0x2, 0xF0);
  EXPECT_EQ(outcome.commands, Words{CmdAddrDown});
  EXPECT_EQ(outcome.confirm_count, 2);
  EXPECT_EQ(Goto(0x2, 0xF0).confirm_count, 1);

  adapter.model().set_cursor(0x3, 0xF0);  // another page: back to the page phase, and back again
  EXPECT_EQ(Goto(0x2, 0xF0).goto_state, GotoSeekPage);
  outcome = Goto(0x2, 0xF0);
  EXPECT_EQ(outcome.commands, Words{CmdPageDown});
  outcome = Goto(0x2, 0xF0);
  EXPECT_EQ(outcome.goto_state, GotoSeekAddr);
  EXPECT_EQ(outcome.confirm_count, 1);

  EXPECT_EQ(Goto(0x2, 0xF0).confirm_count, 0);
  EXPECT_TRUE(Goto(0x2, 0xF0).result);
  EXPECT_EQ(AppState.GotoState, GotoSeekAddr);
  EXPECT_EQ(AppState.ConfirmCount, 0);
}

}  // namespace
}  // namespace korvane::testing
