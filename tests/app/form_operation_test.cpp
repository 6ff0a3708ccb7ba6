/*
 * Drives the main window as a user would: texts go into the edits, a button is clicked, and the
 * poll timer is fired by hand until the operation ends. A press converts the texts into targets in
 * AppState, starts the timer and disables the action buttons. The ticks then talk to the simulated
 * adapter and update the read-back labels. Results are read from AppState, the recorded dialogs,
 * the bytes written and the adapter's model. The port is already open when a test body begins, so
 * a test of other start-up conditions must build the form again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/goto_state.h"
#include "link/protocol.h"
#include "tests/app/form_fixture.h"

namespace korvane::testing {
namespace {

using Texts = std::vector<std::string>;

class FormOperationTest : public FormTest {
 protected:
  void SetUp() override { Create(); }
};

// Edit texts through a start button: the target byte, or the conversion error the user sees.
struct ConversionCase {
  const char* text;
  int byte;  // -1: the conversion fails
};
// GoogleTest finds this overload by argument-dependent lookup and prints the parameter with it.
// The quotes keep "" and "   " apart in a failure report.
void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ConversionTest : public FormOperationTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, AddressTextBecomesItsLowByteOrTheConversionError) {
  const ConversionCase& c = GetParam();
  // Page and data are texts that convert, so the outcome depends on the address text alone.
  EnterTargets("$1", c.text, "$00");
  form->Button_GotoPageAddr->Click();
  if (c.byte >= 0) {
    EXPECT_TRUE(toolkit.dialogs.empty());
    EXPECT_EQ(AppState.TargetAddr, c.byte);
    EXPECT_TRUE(AppState.GotoActive);
    return;
  }
  ASSERT_EQ(toolkit.dialogs.size(), 1u);
  EXPECT_EQ(toolkit.dialogs[0].caption, "Korvane");
  EXPECT_EQ(toolkit.dialogs[0].icon, platform::DialogIcon::Stop);
  EXPECT_EQ(toolkit.dialogs[0].text, "'" + std::string(c.text) + "' is not a valid integer value.");
  EXPECT_FALSE(AppState.GotoActive);
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_EQ(ActionButtons(), AllEnabled());
}

// Hexadecimal needs a prefix ("$", "x" or "0x"), so "1A" fails, and a sign may not stand before
// it. A leading zero does not mean octal: "026" is 26, or 0x1A. Leading blanks pass, trailing ones
// fail. Values wrap to their low byte: "271" is 0x10F and gives 0x0F, "-1" gives 0xFF. "$FFFFFFFF"
// still fits 32 bits, while "$100000000" does not, and decimal "2147483648" is one above the
// largest signed 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    EditTexts, ConversionTest,
    ::testing::Values(ConversionCase{"$0", 0x00}, ConversionCase{"$1A", 0x1A}, ConversionCase{"$1a", 0x1A},
                      ConversionCase{"x1A", 0x1A}, ConversionCase{"X1a", 0x1A}, ConversionCase{"0x1A", 0x1A},
                      ConversionCase{"0X1a", 0x1A}, ConversionCase{"26", 0x1A}, ConversionCase{"+26", 0x1A},
                      ConversionCase{"026", 0x1A}, ConversionCase{"   26", 0x1A}, ConversionCase{"-1", 0xFF},
                      ConversionCase{"256", 0x00}, ConversionCase{"$100", 0x00}, ConversionCase{"-256", 0x00},
                      ConversionCase{"271", 0x0F}, ConversionCase{"$10F", 0x0F}, ConversionCase{"$1FF", 0xFF},
                      ConversionCase{"$FFFFFFFF", 0xFF}, ConversionCase{"1A", -1}, ConversionCase{"-$1A", -1},
                      ConversionCase{"$", -1}, ConversionCase{"0x", -1}, ConversionCase{"+", -1},
                      ConversionCase{"26 ", -1}, ConversionCase{"   ", -1}, ConversionCase{"", -1},
                      ConversionCase{"$100000000", -1}, ConversionCase{"2147483648", -1}));

TEST_F(FormOperationTest, FailedTextStopsTheHandlerAfterTheTargetsBeforeIt) {
  struct Case {
    const char* page;
    const char* address;
    const char* data;
    const char* quoted;
    bool page_stored;
    bool address_stored;
  };
  const Case cases[] = {
      {"x", "y", "$01", "'x'", false, false},  // both fail: only the page is reported
      {"$3", "y", "$01", "'y'", true, false},  // the page is stored before the address fails
      {"$3", "$44", "", "''", true, true},     // navigation still needs a data text that converts
  };
  for (const Case& c : cases) {
    // These starting values differ from what a successful press leaves (GotoStart and 3, as well
    // as the targets of the table), so a field the handler has touched shows up. The page is
    // converted and stored first, then the address, then the data.
    AppState.TargetPage = AppState.TargetAddr = 0x99;
    AppState.GotoState = GotoSeekAddr;
    AppState.ConfirmCount = 1;
    toolkit.dialogs.clear();
    EnterTargets(c.page, c.address, c.data);
    form->Button_GotoPageAddr->Click();
    ASSERT_EQ(toolkit.dialogs.size(), 1u);
    EXPECT_EQ(toolkit.dialogs[0].text, std::string(c.quoted) + " is not a valid integer value.");
    EXPECT_EQ(AppState.TargetPage, c.page_stored ? 0x3 : 0x99);
    EXPECT_EQ(AppState.TargetAddr, c.address_stored ? 0x44 : 0x99);
    EXPECT_EQ(AppState.GotoState, GotoSeekAddr) << "nothing after the failing text happens";
    EXPECT_EQ(AppState.ConfirmCount, 1);
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(ActionButtons(), AllEnabled());
  }
}

// The range check looks at the low byte: "$10" and "16" give 0x10 and "-1" gives 0xFF, all above
// 0x0F. "271" is far larger but has the low byte 0x0F, so it passes.
TEST_F(FormOperationTest, PageAboveFShowsTheMessageAndTheWindowStaysReady) {
  for (const char* page : {"$10", "-1", "16"}) {
    toolkit.dialogs.clear();
    EnterTargets(page, "$00", "$00");
    form->Button_ChangeData->Click();
    ASSERT_EQ(toolkit.dialogs.size(), 1u) << page;
    EXPECT_EQ(toolkit.dialogs[0].caption, "Korvane");
    EXPECT_EQ(toolkit.dialogs[0].text, "Value must be between $0 and $F");
    // This message is shown by the handler itself, not through a conversion error, so it has no
    // stop icon and gets no full stop appended.
    EXPECT_EQ(toolkit.dialogs[0].icon, platform::DialogIcon::None);
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_FALSE(AppState.ChangeActive);
    EXPECT_EQ(ActionButtons(), AllEnabled()) << "a typing mistake must not leave the tool dead";
  }
  EnterTargets("271", "$00", "$00");  // low byte 0x0F
  form->Button_GotoPageAddr->Click();
  EXPECT_TRUE(AppState.GotoActive);
  EXPECT_EQ(AppState.TargetPage, 0x0F);
}

// Both start buttons must prepare the same state and differ just in the flag they raise, so the
// row holds pointers to members: which button to click and which flag to expect.
TEST_F(FormOperationTest, StartButtonsPrepareAndStartTheirOperation) {
  struct Case {
    platform::TButton* TForm_Main::*button;
    bool TAppState::*flag;
  };
  for (const Case c : {Case{&TForm_Main::Button_GotoPageAddr, &TAppState::GotoActive},
                       Case{&TForm_Main::Button_ChangeData, &TAppState::ChangeActive}}) {
    // Leftovers of an interrupted operation; the press has to put back GotoStart and 3, or the new
    // operation would begin in the middle of the old one's sequence.
    AppState.GotoState = GotoSeekAddr;
    AppState.ConfirmCount = 0;
    const int starts = toolkit.timer_starts;
    // Each text is above 0xFF and wraps: $100 to 0x00, $1FF to 0xFF, 256 to 0x00. The page passes
    // its range check because the check sees 0x00.
    EnterTargets("$100", "$1FF", "256");
    (form->*c.button)->Click();
    EXPECT_TRUE(AppState.*c.flag);
    EXPECT_EQ(AppState.TargetPage, 0x00);
    EXPECT_EQ(AppState.TargetAddr, 0xFF);
    EXPECT_EQ(AppState.TargetData, 0x00);
    EXPECT_EQ(AppState.GotoState, GotoStart);
    EXPECT_EQ(AppState.ConfirmCount, 3);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(toolkit.timer_starts, starts + 1) << "the first tick comes a full interval after the press";
    EXPECT_EQ(ActionButtons(), AllDisabled());
    EXPECT_TRUE(form->Button_Stop->Enabled());
    // Ends the operation, so that the next round starts with the timer halted and the buttons
    // enabled.
    form->Button_Stop->Click();
  }
}

TEST_F(FormOperationTest, NavigationRunsTickByTickAndCompletes) {
  adapter.model().set_cursor(0xE, 0x10);
  adapter.model().set_memory(0x2, 0xF0, 0x5C);
  EnterTargets("$2", "$F0", "$00");
  form->Button_GotoPageAddr->Click();

  Tick();
  // A lone "$" is a label with no value read back. Page and address arrive with the second tick,
  // the data later.
  EXPECT_EQ(Readback(), (Texts{"$", "$", "$"}));
  Tick();
  EXPECT_EQ(Readback(), (Texts{"$E", "$10", "$"}));
  EXPECT_EQ(ActionButtons(), AllDisabled());
  // Two ticks were fired by hand above, so the 40 counted here make 42. A change in the polling
  // sequence shows up as a different count.
  EXPECT_EQ(RunToEnd(), 40) << "42 ticks in all";
  EXPECT_EQ(Readback(), (Texts{"$2", "$F0", "$5C"}));
  EXPECT_FALSE(AppState.GotoActive);
  EXPECT_FALSE(toolkit.timer_running);
  EXPECT_EQ(ActionButtons(), AllEnabled());
  EXPECT_TRUE(toolkit.dialogs.empty()) << "completion shows no message";
}

// The value climbs from 0x05 to 0x08 at a cursor that already stands on the target, so the ticks
// are spent on the data alone. "3" and "8" are decimal texts, which for single digits equal their
// hexadecimal values.
TEST_F(FormOperationTest, DataAdjustmentCompletesAtTheValue) {
  adapter.model().set_cursor(0x3, 0x33);
  adapter.model().set_memory(0x3, 0x33, 0x05);
  EnterTargets("3", "$33", "8");
  form->Button_ChangeData->Click();
  EXPECT_EQ(RunToEnd(), 7);
  EXPECT_EQ(Readback(), (Texts{"$3", "$33", "$08"}));
  EXPECT_EQ(adapter.model().memory(0x3, 0x33), 0x08);
  EXPECT_EQ(ActionButtons(), AllEnabled());
}

TEST_F(FormOperationTest, PositionMismatchShowsItsMessageBeforeTheLabelsChange) {
  adapter.model().set_cursor(0x3, 0x33);
  adapter.model().set_memory(0x3, 0x33, 0x05);
  EnterTargets("3", "$33", "8");
  form->Button_ChangeData->Click();
  Tick();
  EXPECT_EQ(Readback(), (Texts{"$3", "$33", "$05"}));

  // The target stays $3/$33, so the next read-back no longer matches it and must end the change
  // before data at the wrong address is altered.
  adapter.model().set_cursor(0x3, 0x34);  // the cursor moved away
  Texts shown_while_open;
  std::vector<bool> buttons_while_open;
  // The hook captures the window while the message is up. Looking after Tick() returns would show
  // just the final labels and miss the order: the operation ends and the buttons come back, then
  // the message, then the new labels.
  toolkit.while_open = [&](const FakeToolkit::Dialog&) {
    shown_while_open = Readback();
    buttons_while_open = ActionButtons();
  };
  Tick();
  ASSERT_EQ(toolkit.dialogs.size(), 1u);
  EXPECT_EQ(toolkit.dialogs[0].text, "Actual Page/Address is not as desired!");
  EXPECT_EQ(toolkit.dialogs[0].caption, "Korvane");
  EXPECT_EQ(shown_while_open, (Texts{"$3", "$33", "$05"})) << "the previous tick's read-back";
  EXPECT_EQ(buttons_while_open, AllEnabled());
  EXPECT_EQ(Readback(), (Texts{"$3", "$34", "$00"})) << "the read-back that caused it";
  EXPECT_FALSE(AppState.ChangeActive);
  EXPECT_FALSE(form->Timer1->Enabled());
}

TEST_F(FormOperationTest, StopHaltsAtOnceSendsNothingAndGivesTheWindowBack) {
  adapter.model().set_cursor(0x0, 0x00);
  EnterTargets("$8", "$80", "$00");
  form->Button_GotoPageAddr->Click();
  Tick();
  Tick();
  // Labels, byte count and GotoState are noted before the press, because STOP has to leave them as
  // they are. GotoState is put back by the next start, not by STOP.
  const Texts last = Readback();
  const std::size_t sent = port.written.size();
  const std::uint8_t goto_state = AppState.GotoState;

  form->Button_Stop->Click();
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_FALSE(toolkit.timer_running);
  EXPECT_FALSE(AppState.GotoActive || AppState.ChangeActive);
  EXPECT_EQ(port.written.size(), sent) << "STOP sends nothing";
  EXPECT_EQ(Readback(), last);
  EXPECT_EQ(AppState.GotoState, goto_state);
  EXPECT_EQ(AppState.ConfirmCount, 3);
  EXPECT_EQ(ActionButtons(), AllEnabled()) << "STOP must not leave the tool dead";

  // Another operation can follow.
  form->Button_ChangeData->Click();
  // The texts entered above are still in the edits and still convert, so the press starts a change
  // without new input.
  EXPECT_TRUE(AppState.ChangeActive);
}

TEST_F(FormOperationTest, StopWhileReadyChangesNothing) {
  form->Button_Stop->Click();
  EXPECT_EQ(ActionButtons(), AllEnabled());
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_TRUE(port.written.empty());
}

// The targets are taken from the edits at the press. If a tick read the edits again, the cursor
// would head for $9/$99 instead of stopping at $1/$03.
TEST_F(FormOperationTest, EditingWhileRunningDoesNotChangeTheTargets) {
  adapter.model().set_cursor(0x1, 0x01);
  EnterTargets("$1", "$03", "$00");
  form->Button_GotoPageAddr->Click();
  EnterTargets("$9", "$99", "$99");
  RunToEnd();
  EXPECT_EQ(adapter.model().page(), 0x1);
  EXPECT_EQ(adapter.model().address(), 0x03);
}

// Three outcomes need three texts: declined, stored, and sent without an acknowledgement. In the
// last case the window must not claim that the data was written. Closing the dialog (answer 2)
// counts as a refusal, like No.
TEST_F(FormOperationTest, SaveDataAsksAndReportsWhatTheAdapterSaid) {
  struct Case {
    const char* what;
    int answer;
    bool adapter_answers;
    const char* status;
    std::uint64_t stores;
  };
  const Case cases[] = {
      {"no", platform::mrNo, true, "Not written to E2PROM", 0},
      {"dialog closed", 2, true, "Not written to E2PROM", 0},
      {"yes, acknowledged", platform::mrYes, true, "Written to E2PROM", 1},
      {"yes, not acknowledged", platform::mrYes, false, "Write not confirmed", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    toolkit.dialogs.clear();
    toolkit.confirm_answers = {c.answer};
    adapter.muted = !c.adapter_answers;
    // The model and the port's record live through all the rounds, so stores and sent bytes are
    // compared as differences from the start of the round.
    const std::uint64_t stores_before = adapter.model().store_count();
    const std::size_t sent_before = port.written.size();
    form->Button_SaveData->Click();
    ASSERT_EQ(toolkit.dialogs.size(), 1u);
    EXPECT_TRUE(toolkit.dialogs[0].confirmation);
    EXPECT_EQ(toolkit.dialogs[0].text,
              "This is EXTREMELY DANGEROUS!!! You may damage camcorder (checksum may block camcorder "
              "functioning)! Proceed on your own risk.");
    EXPECT_EQ(form->Label_Status->Caption(), c.status);
    EXPECT_EQ(adapter.model().store_count() - stores_before, c.stores);
    // Bytes written to the port count even when the adapter is muted, so the last row expects
    // something sent but no store.
    const bool sent = port.written.size() > sent_before;
    EXPECT_EQ(sent, c.answer == platform::mrYes) << "nothing is sent unless confirmed";
    EXPECT_EQ(ActionButtons(), AllEnabled());
  }
}

TEST_F(FormOperationTest, AfterAFailedOpenOperationsStartAndShowNothingUntilStop) {
  // SetUp has already created a form on a port that opened. The application and AppState are reset
  // and the port made unavailable before Create() runs again, so the new form meets the failure at
  // start-up.
  platform::Application.Reset();
  AppState = TAppState{};
  port.unavailable_ports = {"Com1"};
  port.calls.clear();
  Create();
  ASSERT_EQ(form->Label_Status->Caption(), "Status: Error");
  for (platform::TButton* start : {form->Button_GotoPageAddr, form->Button_ChangeData}) {
    start->Click();
    // The start buttons work without a port: nothing is read back, so the operation neither
    // completes nor reports a mismatch, and the timer runs on until STOP.
    EXPECT_TRUE(form->Timer1->Enabled());
    for (int tick = 0; tick < 3; ++tick) {
      Tick();
      EXPECT_EQ(Readback(), (Texts{"$", "$", "$"}));
    }
    form->Button_Stop->Click();
    EXPECT_EQ(ActionButtons(), AllEnabled());
  }
  EXPECT_TRUE(toolkit.dialogs.empty());
}

TEST_F(FormOperationTest, ChoosingAPortReopensTheLinkThereAndSaysHowItWent) {
  port.calls.clear();
  form->RadioGroup1->UserSelected(1);
  // Closing has to come first, since the port in use would otherwise still be held when the other
  // one is opened.
  EXPECT_EQ(port.calls.front(), "close") << "the port in use is closed first";
  EXPECT_NE(std::find(port.calls.begin(), port.calls.end(), "open \\\\.\\COM2"), port.calls.end());
  EXPECT_NE(std::find(port.calls.begin(), port.calls.end(), "open Com2"), port.calls.end());
  EXPECT_EQ(form->Label_Status->Caption(), "Status: OK");
  EXPECT_TRUE(AppState.PortOpen);

  port.unavailable_ports = {"Com1"};
  form->RadioGroup1->UserSelected(0);
  EXPECT_EQ(form->Label_Status->Caption(), "Status: Error");
  EXPECT_FALSE(AppState.PortOpen);

  port.unavailable_ports.clear();
  // After a failed choice the link has no port, and a further choice must still be able to open
  // one.
  form->RadioGroup1->UserSelected(1);
  EXPECT_EQ(form->Label_Status->Caption(), "Status: OK");
  form->Close();
  EXPECT_FALSE(port.port_held) << "the reopened port is the one closed at the end";
}

TEST_F(FormOperationTest, RunningOperationGoesOnWithTheReopenedPort) {
  adapter.model().set_cursor(0x1, 0x10);
  EnterTargets("$1", "$12", "$00");
  form->Button_GotoPageAddr->Click();
  Tick();
  // The port is changed between two ticks. The timer is not stopped by it, so the following ticks
  // go through the new port and the go-to still reaches $12.
  form->RadioGroup1->UserSelected(1);
  RunToEnd();
  EXPECT_EQ(adapter.model().address(), 0x12);
  EXPECT_EQ(ActionButtons(), AllEnabled());
}

TEST_F(FormOperationTest, TimerThatCannotStartIsReportedAndNothingStarts) {
  toolkit.timer_start_fails = true;
  AppState.GotoState = GotoSeekAddr;
  AppState.ConfirmCount = 1;
  form->Button_GotoPageAddr->Click();
  ASSERT_EQ(toolkit.dialogs.size(), 1u);
  EXPECT_EQ(toolkit.dialogs[0].text, "Not enough timers available.");
  EXPECT_EQ(toolkit.dialogs[0].icon, platform::DialogIcon::Stop);
  // Shows the order inside the press: GotoState is set before the timer is started, ConfirmCount
  // and the active flag after it. The failing start throws in between, so the flag stays false,
  // the count stays 1 and the buttons stay enabled.
  EXPECT_EQ(AppState.GotoState, GotoStart);
  EXPECT_FALSE(AppState.GotoActive);
  EXPECT_EQ(AppState.ConfirmCount, 1);
  EXPECT_EQ(ActionButtons(), AllEnabled());
}

}  // namespace
}  // namespace korvane::testing
