// What the window says about its port: the device each port item stands for (tool tips), why an open failed,
// and that nothing answers while an operation runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "link/answer_diagnosis.h"
#include "tests/app/form_fixture.h"
#include "tests/support/variable_unset.h"

namespace korvane::testing {
namespace {

using Texts = std::vector<std::string>;

bool OnWindows() {
  return platform::ThisSystemConvention() == platform::PortConvention::Windows;
}

// Two adapters as the system lists them, and the tool tips that name them.
std::vector<platform::ListedPort> TwoAdapters() {
  // Listed in reverse on purpose: the tips below expect COM4 as the first item and COM9 as the
  // second, so the items follow the sorted names and not the order of the listing.
  if (OnWindows()) {
    return {{"COM9", "COM9"}, {"COM4", "COM4"}};
  }
  return {{"/dev/serial/by-id/usb-B-port0", "/dev/ttyUSB1"},
          {"/dev/serial/by-id/usb-A-port0", "/dev/ttyUSB0"}};
}
std::string FirstAdapterTip() {
  // Where the listed name and the device are the same, as on Windows, the tip shows it once;
  // elsewhere the device follows in brackets.
  return OnWindows() ? "COM1 = COM4" : "COM1 = /dev/serial/by-id/usb-A-port0 (/dev/ttyUSB0)";
}
std::string SecondAdapterTip() {
  return OnWindows() ? "COM2 = COM9" : "COM2 = /dev/serial/by-id/usb-B-port0 (/dev/ttyUSB1)";
}
// With no adapter listed, an item falls back to a fixed device of its own. `item` is 0 or 1, the
// index in the radio group.
std::string NoAdapterTip(int item) {
  if (OnWindows()) {
    return item == 0 ? "COM1 = COM1" : "COM2 = COM2";
  }
  return item == 0 ? "COM1 = /dev/ttyS0" : "COM2 = /dev/ttyS1";
}

class FormPortStatusTest : public FormTest {
 protected:
  // These members are built before SetUp or the test body calls Create(), so the form never starts
  // with either variable set by the machine that runs the tests.
  VariableUnset com1{"KORVANE_COM1"};
  VariableUnset com2{"KORVANE_COM2"};
};

TEST_F(FormPortStatusTest, ToolTipsNameTheDeviceOfEachItemAndOfTheOpenPort) {
  port.listed_ports = TwoAdapters();
  Create();
  EXPECT_EQ(form->Label_Status->Caption(), "Status: OK");
  EXPECT_EQ(form->Label_Status->Hint(), FirstAdapterTip());
  EXPECT_EQ(form->RadioGroup1->ItemHint(0), FirstAdapterTip());
  EXPECT_EQ(form->RadioGroup1->ItemHint(1), SecondAdapterTip());

  form->RadioGroup1->UserSelected(1);
  // The status tip follows the port that is open now, while the item tips name both devices.
  EXPECT_EQ(form->Label_Status->Hint(), SecondAdapterTip());
}

TEST_F(FormPortStatusTest, AnAdapterPluggedInLaterIsFoundByChoosingTheItemAgain) {
  Create();
  EXPECT_EQ(form->Label_Status->Hint(), NoAdapterTip(0));
  EXPECT_EQ(form->RadioGroup1->ItemHint(1), NoAdapterTip(1));

  // The new listing takes effect when a port is chosen, not by itself. Item 0 is already selected,
  // so the test goes to item 1 and back to make the choice again.
  port.listed_ports = TwoAdapters();
  form->RadioGroup1->UserSelected(1);
  form->RadioGroup1->UserSelected(0);
  EXPECT_EQ(form->Label_Status->Hint(), FirstAdapterTip());
  EXPECT_EQ(form->RadioGroup1->ItemHint(0), FirstAdapterTip());
  EXPECT_EQ(form->RadioGroup1->ItemHint(1), SecondAdapterTip());
}

TEST_F(FormPortStatusTest, AFailedOpenKeepsTheErrorCaptionAndExplainsItInTheToolTip) {
  port.listed_ports = TwoAdapters();
  port.unavailable_ports = {"Com1"};
  port.unavailable_because = platform::OpenFailure::InUse;
  Create();
  EXPECT_EQ(form->Label_Status->Caption(), "Status: Error");
  // The reason follows the device's own tip after a colon, so the user sees which device is in use
  // as well as why it failed.
  EXPECT_EQ(form->Label_Status->Hint(), FirstAdapterTip() +
                                            ": in use by another program; close it and choose "
                                            "the port again");
}

// Ticks of a go-to whose adapter has gone quiet: the status line after each.
class NoAnswerTest : public FormPortStatusTest {
 protected:
  // The distance from $10 to $40 keeps the go-to from completing during the ticks of these tests.
  // One answered tick comes first, so the count of silent ticks starts from zero when a test mutes
  // the adapter.
  void SetUp() override {
    Create();
    adapter.model().set_cursor(0x1, 0x10);
    EnterTargets("$1", "$40", "$00");
    form->Button_GotoPageAddr->Click();
    Tick();
    ASSERT_EQ(form->Label_Status->Caption(), "Status: OK");
  }
};

TEST_F(NoAnswerTest, AppearsOnTheFourthSilentTickAndGoesAtTheFirstReply) {
  adapter.muted = true;
  // Three silent ticks must not alter the status, though the read-back labels already go blank;
  // the fourth in a row changes the caption.
  for (int tick = 1; tick <= 3; ++tick) {
    Tick();
    EXPECT_EQ(form->Label_Status->Caption(), "Status: OK") << "after silent tick " << tick;
    EXPECT_EQ(Readback(), (Texts{"$", "$", "$"}));
  }
  Tick();
  EXPECT_EQ(form->Label_Status->Caption(), "Status: No answer");
  EXPECT_EQ(form->Label_Status->Hint(), NoAdapterTip(0) + ": " +
                                            ExplainAnswerVerdict(AnswerVerdict::Silent).Line() +
                                            " (korvane-cli check tells more)");
  EXPECT_EQ(Readback(), (Texts{"$", "$", "$"}));
  EXPECT_TRUE(form->Timer1->Enabled()) << "the operation goes on";
  EXPECT_EQ(ActionButtons(), AllDisabled());
  Tick();
  EXPECT_EQ(form->Label_Status->Caption(), "Status: No answer");

  // A single reply is enough to restore both caption and tip, and the go-to then carries on to $40
  // without a new press.
  adapter.muted = false;
  Tick();
  EXPECT_EQ(form->Label_Status->Caption(), "Status: OK");
  EXPECT_EQ(form->Label_Status->Hint(), NoAdapterTip(0));
  RunToEnd();
  EXPECT_EQ(adapter.model().address(), 0x40);
  EXPECT_EQ(form->Label_Status->Caption(), "Status: OK");
}

// Six silent ticks pass in all, but the reply after the third restarts the count, so the caption
// is still OK. One more makes four in a row and changes it.
TEST_F(NoAnswerTest, AReplyBeforeTheFourthTickStartsTheCountAgain) {
  adapter.muted = true;
  for (int tick = 0; tick < 3; ++tick) {
    Tick();
  }
  adapter.muted = false;
  Tick();
  adapter.muted = true;
  for (int tick = 0; tick < 3; ++tick) {
    Tick();
  }
  EXPECT_EQ(form->Label_Status->Caption(), "Status: OK");
  Tick();
  EXPECT_EQ(form->Label_Status->Caption(), "Status: No answer");
}

TEST_F(NoAnswerTest, StopWorksAsBeforeAndTheStatusStays) {
  adapter.muted = true;
  for (int tick = 0; tick < 4; ++tick) {
    Tick();
  }
  ASSERT_EQ(form->Label_Status->Caption(), "Status: No answer");
  // The ticks before have written their polls; they are cleared so that the check below sees just
  // what STOP sends.
  port.written.clear();
  form->Button_Stop->Click();
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_EQ(ActionButtons(), AllEnabled());
  EXPECT_TRUE(port.written.empty()) << "STOP sends nothing";
  EXPECT_EQ(form->Label_Status->Caption(), "Status: No answer");
}

TEST_F(FormPortStatusTest, AFailedOpenKeepsStatusErrorThroughSilentTicks) {
  port.unavailable_ports = {"Com1"};
  Create();
  form->Button_GotoPageAddr->Click();
  // Eight ticks are twice the four that bring up "No answer". With no port open, the cause is
  // already known and "Status: Error" must not be replaced.
  for (int tick = 0; tick < 8; ++tick) {
    Tick();
    EXPECT_EQ(form->Label_Status->Caption(), "Status: Error");
  }
}

}  // namespace
}  // namespace korvane::testing
