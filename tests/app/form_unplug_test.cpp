// An adapter unplugged and plugged back in while the window is open: the link closes the port at once, the
// status line says so, the port watch opens the same item again once it is back, and an operation that was
// running goes on. Choosing the item that is chosen already opens its port again too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "tests/app/form_fixture.h"
#include "tests/support/variable_unset.h"

namespace korvane::testing {
namespace {

using Texts = std::vector<std::string>;

bool OnWindows() {
  return platform::ThisSystemConvention() == platform::PortConvention::Windows;
}

std::string AdapterTip() {
  return OnWindows() ? "COM1 = COM4" : "COM1 = /dev/serial/by-id/usb-A-port0 (/dev/ttyUSB0)";
}
std::string UnpluggedTip() {
  return AdapterTip() + ": the adapter was unplugged; the port is reopened once it is back";
}

class FormUnplugTest : public FormTest {
 protected:
  FormUnplugTest() {
    port.listed_ports =
        OnWindows() ? std::vector<platform::ListedPort>{{"COM4", "COM4"}}
                    : std::vector<platform::ListedPort>{{"/dev/serial/by-id/usb-A-port0", "/dev/ttyUSB0"}};
    Create();
    EXPECT_EQ(form->Label_Status->Caption(), "Status: OK");
    EXPECT_TRUE(toolkit.running["Timer_PortWatch"]) << "the port watch runs from the start";
  }

  // The adapter goes away: the open handle passes nothing any more, and its port cannot be opened.
  void Unplug() {
    port.Unplug();
    port.unavailable_ports = {"Com1"};
  }
  // Back again, freshly reset, as a USB adapter is after a replug.
  void PlugBackIn() {
    port.unavailable_ports.clear();
    adapter.model().set_cursor(0x0, 0x00);
  }
  void Watch() { form->Timer_PortWatch->Fire(); }
  int Opens() const {
    return static_cast<int>(std::count(port.calls.begin(), port.calls.end(), "open Com1"));
  }

  VariableUnset com1{"KORVANE_COM1"};
  VariableUnset com2{"KORVANE_COM2"};
};

TEST_F(FormUnplugTest, PulledDuringAGotoTheWindowSaysSoReopensOnceBackAndTheGotoCompletes) {
  adapter.model().set_cursor(0x1, 0x10);
  EnterTargets("$2", "$40", "$00");
  form->Button_GotoPageAddr->Click();
  Tick();
  Tick();

  ::testing::internal::CaptureStderr();
  Unplug();
  Tick();
  EXPECT_EQ(form->Label_Status->Caption(), "Status: Error");
  EXPECT_EQ(form->Label_Status->Hint(), UnpluggedTip());
  EXPECT_FALSE(AppState.PortOpen) << "the link closed the port at once";
  EXPECT_FALSE(port.port_held);
  for (int second = 0; second < 3; ++second) {
    Tick();
    Watch();  // the port is not back yet: each attempt fails quietly
    Tick();
    Tick();
    EXPECT_EQ(form->Label_Status->Caption(), "Status: Error") << "never 'No answer' while unplugged";
    EXPECT_EQ(form->Label_Status->Hint(), UnpluggedTip());
    EXPECT_TRUE(form->Timer1->Enabled()) << "the operation waits for the adapter";
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "korvane: " + UnpluggedTip() + "\n")
      << "one line for the unplug, none for each attempt";

  PlugBackIn();
  port.calls.clear();
  Watch();
  EXPECT_EQ(Opens(), 1);
  EXPECT_TRUE(AppState.PortOpen);
  EXPECT_EQ(form->Label_Status->Caption(), "Status: Error") << "OK only once the adapter has answered";
  Tick();
  EXPECT_EQ(form->Label_Status->Caption(), "Status: OK");
  EXPECT_EQ(form->Label_Status->Hint(), AdapterTip());
  RunToEnd();
  EXPECT_EQ(adapter.model().page(), 0x2);
  EXPECT_EQ(adapter.model().address(), 0x40);
  EXPECT_EQ(Readback()[0], "$2");
  EXPECT_EQ(Readback()[1], "$40");
  EXPECT_EQ(ActionButtons(), AllEnabled());
  EXPECT_TRUE(toolkit.dialogs.empty());
}

TEST_F(FormUnplugTest, PulledWhileIdleTheWatchNoticesItAndAReopenShowsOkAtOnce) {
  Unplug();
  Watch();
  EXPECT_EQ(form->Label_Status->Caption(), "Status: Error");
  EXPECT_EQ(form->Label_Status->Hint(), UnpluggedTip());
  EXPECT_FALSE(port.port_held);

  PlugBackIn();
  Watch();
  EXPECT_TRUE(port.port_held);
  EXPECT_EQ(form->Label_Status->Caption(), "Status: OK") << "as at start-up, with no operation to answer";
  EXPECT_EQ(form->Label_Status->Hint(), AdapterTip());

  port.calls.clear();
  Watch();
  EXPECT_TRUE(port.calls.empty()) << "a port that is there is left alone: " << port.calls.front();
}

TEST_F(FormUnplugTest, AStoreWhileUnpluggedKeepsItsOutcomeAndTheToolTipSaysWhy) {
  Unplug();
  toolkit.confirm_answers = {platform::mrYes};
  form->Button_SaveData->Click();
  EXPECT_EQ(form->Label_Status->Caption(), "Write not confirmed");
  EXPECT_EQ(form->Label_Status->Hint(), UnpluggedTip());
  Watch();
  EXPECT_EQ(form->Label_Status->Caption(), "Write not confirmed") << "the outcome is not overwritten";
}

TEST_F(FormUnplugTest, ChoosingAnotherItemWhileUnpluggedEndsTheWaitForTheOldOne) {
  Unplug();
  Watch();
  form->RadioGroup1->UserSelected(1);
  PlugBackIn();
  port.calls.clear();
  Watch();
  EXPECT_EQ(Opens(), 0) << "only an unplugged port is opened again without being chosen";
}

TEST_F(FormUnplugTest, ChoosingTheChosenItemOpensItsPortAgain) {
  ASSERT_EQ(form->RadioGroup1->ItemIndex(), 0);
  port.calls.clear();
  form->RadioGroup1->UserSelected(0);
  ASSERT_FALSE(port.calls.empty());
  EXPECT_EQ(port.calls.front(), "close");
  EXPECT_EQ(Opens(), 1);
  EXPECT_EQ(form->Label_Status->Caption(), "Status: OK");
  EXPECT_TRUE(port.port_held);
}

}  // namespace
}  // namespace korvane::testing
