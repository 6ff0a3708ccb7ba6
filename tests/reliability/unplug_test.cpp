// Unplugging the adapter in the middle of an operation: the window on the fake toolkit with the system's
// own serial back end, against korvane-sim reached through a fixed link path (as a USB adapter is through
// /dev/serial/by-id). The simulator is stopped by its process id mid-operation, which takes its side of the
// pseudo-terminal away; later a new simulator serves at the same path and the port watch opens it again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/form_main.h"
#include "common/app_state.h"
#include "platform/window/application.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_folder.h"

namespace korvane::testing {
namespace {

using Texts = std::vector<std::string>;

constexpr std::chrono::milliseconds kTickPeriod{280};
constexpr int kTickLimit = 200;  // far beyond what the short navigation below needs

class UnplugTest : public ::testing::Test {
 protected:
  UnplugTest() {
    AppState = TAppState{};
    platform::Application.SetTitleFromProgramPath("/usr/bin/korvane");
    setenv("KORVANE_COM1", link_.c_str(), 1);
    setenv("KORVANE_COM2", folder_.File("no-such-port").c_str(), 1);
  }
  ~UnplugTest() override {
    if (form != nullptr) {
      form->Close();  // releases the port
    }
    platform::Application.Reset();
    unsetenv("KORVANE_COM1");
    unsetenv("KORVANE_COM2");
  }

  // The next poll tick at the timer's pace (back to back when the previous one ran longer).
  void Tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_tick_) {
      std::this_thread::sleep_until(next_tick_);
    }
    next_tick_ = std::max(now, next_tick_) + kTickPeriod;
    form->Timer1->Fire();
  }

  Texts Readback() const {
    return {form->Label_Page->Caption(), form->Label_Address->Caption(), form->Label_Data->Caption()};
  }
  bool ActionButtonsEnabled() const {
    return form->Button_GotoPageAddr->Enabled() && form->Button_ChangeData->Enabled() &&
           form->Button_SaveData->Enabled();
  }
  void StartGoto(const std::string& page, const std::string& address) {
    form->Edit_Page->UserChangedText(page);
    form->Edit_Address->UserChangedText(address);
    form->Edit_Data->UserChangedText("$00");
    form->Button_GotoPageAddr->Click();
    ASSERT_TRUE(form->Timer1->Enabled());
  }

  TempFolder folder_;
  const std::string link_ = folder_.File("port");
  FakeToolkit toolkit;
  TForm_Main* form = nullptr;
  std::chrono::steady_clock::time_point next_tick_ = std::chrono::steady_clock::now();
};

TEST_F(UnplugTest, PullingThePortMidOperationSaysSoAndTheOperationCompletesOnceItIsBack) {
  const std::vector<std::string> serving = {"--link", link_,  "--page", "2",
                                            "--addr", "0x10", "--fill", "0x5A"};
  auto simulator = std::make_unique<SimProcess>(serving);
  simulator->WaitForPort();
  platform::Application.CreateForm(form);
  ASSERT_EQ(form->Label_Status->Caption(), "Status: OK");
  const std::string device = form->Label_Status->Hint();

  StartGoto("$9", "$90");  // far enough that the operation is still running when the port goes
  for (int tick = 0; tick < 3; ++tick) {
    Tick();
  }
  EXPECT_EQ(form->Label_Page->Caption().substr(0, 1), "$");
  ASSERT_TRUE(form->Timer1->Enabled()) << "the operation ended before the unplug";

  simulator->Terminate();  // by its process id: its side of the pseudo-terminal goes away
  for (int tick = 0; tick < 5; ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick) + " after the unplug");
    Tick();
    EXPECT_EQ(Readback(), (Texts{"$", "$", "$"}));
    EXPECT_EQ(form->Label_Status->Caption(), "Status: Error");
    EXPECT_EQ(form->Label_Status->Hint(),
              device + ": the adapter was unplugged; the port is reopened once it is back");
    EXPECT_FALSE(AppState.PortOpen) << "the port is closed at once";
    EXPECT_TRUE(form->Timer1->Enabled()) << "the operation waits for the adapter";
    EXPECT_FALSE(ActionButtonsEnabled());
    form->Timer_PortWatch->Fire();  // nothing at the path yet: the attempt fails
  }
  EXPECT_TRUE(toolkit.dialogs.empty()) << "an unplug shows no dialog";

  // Plugged in again: a new simulator at the same path, found by the port watch without any choice.
  simulator = std::make_unique<SimProcess>(serving);
  simulator->WaitForPort();
  form->Timer_PortWatch->Fire();
  EXPECT_TRUE(AppState.PortOpen);
  int ticks = 0;
  while (form->Timer1->Enabled() && ticks < kTickLimit) {
    Tick();
    ++ticks;
  }
  EXPECT_FALSE(form->Timer1->Enabled()) << "the operation did not end after the replug";
  EXPECT_EQ(Readback(), (Texts{"$9", "$90", "$5A"}));
  EXPECT_EQ(form->Label_Status->Caption(), "Status: OK");
  EXPECT_EQ(form->Label_Status->Hint(), device);
  EXPECT_TRUE(ActionButtonsEnabled());
  EXPECT_TRUE(toolkit.dialogs.empty());
}

TEST_F(UnplugTest, ChoosingTheChosenPortAgainReopensItAfterAnUnplugWhileIdle) {
  const std::vector<std::string> serving = {"--link", link_, "--page", "2", "--addr", "0x10"};
  auto simulator = std::make_unique<SimProcess>(serving);
  simulator->WaitForPort();
  platform::Application.CreateForm(form);
  simulator->Terminate();
  simulator = std::make_unique<SimProcess>(serving);
  simulator->WaitForPort();
  form->RadioGroup1->UserSelected(0);
  EXPECT_EQ(form->Label_Status->Caption(), "Status: OK");
  StartGoto("$2", "$12");
  int ticks = 0;
  while (form->Timer1->Enabled() && ticks < kTickLimit) {
    Tick();
    ++ticks;
  }
  EXPECT_EQ(Readback()[0], "$2");
  EXPECT_EQ(Readback()[1], "$12");
}

}  // namespace
}  // namespace korvane::testing
