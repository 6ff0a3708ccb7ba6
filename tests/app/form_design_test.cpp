/*
 * Builds the main window on the fake toolkit and port and compares it with its fixed design:
 * places, captions, tab order and the state right after start-up. Create() runs the create
 * handler, which opens the port, so a test sets the port's faults before calling it. Status
 * caption, AppState and port.calls then show how the opening went. Closing is checked from the
 * same record of port calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/form_fixture.h"

namespace korvane::testing {
namespace {

using platform::ControlKind;

class FormDesignTest : public FormTest {};

TEST_F(FormDesignTest, WindowSettings) {
  Create();
  EXPECT_EQ(form->Name, "Form_Main");
  EXPECT_EQ(form->Caption, "Korvane");
  EXPECT_EQ(form->Left, 199);
  EXPECT_EQ(form->Top, 128);
  EXPECT_EQ(form->Width, 146);
  EXPECT_EQ(form->Height, 314);
  EXPECT_EQ(form->FontName, "MS Sans Serif");
  EXPECT_EQ(form->FontHeight, -11);
  EXPECT_EQ(form->Timer1->Interval(), 280u);
  // The poll timer has to stay off after start-up; it is a start button that enables it.
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_FALSE(toolkit.timer_running);
  // Every control fits in the client area.
  for (const auto& control : form->Controls()) {
    EXPECT_LE(control->Left() + control->Width(), form->ClientWidth) << control->Name();
    EXPECT_LE(control->Top() + control->Height(), form->ClientHeight) << control->Name();
  }
}

// The table is compared by index with Controls(), so its rows must stay in creation order. Labels
// take no part in tabbing and carry -1; the other controls count from 0 to 7 without a gap.
TEST_F(FormDesignTest, ControlsInCreationOrderWithTheirPlacesCaptionsAndTabOrder) {
  struct Expected {
    const char* name;
    ControlKind kind;
    const char* caption;
    int left, top, width, height, tab_order;
  };
  const Expected expected[] = {
      {"Label1", ControlKind::Label, "Page:", 8, 88, 28, 13, -1},
      {"Label2", ControlKind::Label, "Address:", 8, 112, 41, 13, -1},
      {"Label3", ControlKind::Label, "Data:", 8, 136, 26, 13, -1},
      {"Label_Page", ControlKind::Label, "$0", 112, 88, 12, 13, -1},
      {"Label_Address", ControlKind::Label, "$00", 112, 112, 18, 13, -1},
      {"Label_Data", ControlKind::Label, "$00", 112, 136, 18, 13, -1},
      {"Label_Status", ControlKind::Label, nullptr, 8, 56, 3, 13, -1},
      {"Edit_Page", ControlKind::Edit, "$0", 56, 80, 41, 21, 0},
      {"Edit_Address", ControlKind::Edit, "$00", 56, 104, 41, 21, 1},
      {"Edit_Data", ControlKind::Edit, "$00", 56, 128, 41, 21, 2},
      {"Button_GotoPageAddr", ControlKind::Button, "Go to Page/Addr", 8, 160, 121, 25, 3},
      {"Button_ChangeData", ControlKind::Button, "Change Data", 8, 192, 121, 25, 4},
      {"Button_SaveData", ControlKind::Button, "Save data", 8, 224, 121, 25, 5},
      {"RadioGroup1", ControlKind::RadioGroup, "Select Serial Port", 8, 8, 121, 41, 6},
      {"Button_Stop", ControlKind::Button, "STOP", 8, 256, 121, 25, 7},
  };
  Create();
  ASSERT_EQ(form->Controls().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const platform::TControl& control = *form->Controls()[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(control.Name(), e.name);
    EXPECT_EQ(control.Kind(), e.kind);
    // Label_Status has a null caption here because the outcome of the open has already replaced
    // its design text by now; the tests below check it.
    if (e.caption != nullptr) {
      EXPECT_EQ(control.Caption(), e.caption);
    }
    EXPECT_EQ(control.Left(), e.left);
    EXPECT_EQ(control.Top(), e.top);
    EXPECT_EQ(control.Width(), e.width);
    EXPECT_EQ(control.Height(), e.height);
    EXPECT_EQ(control.TabOrder, e.tab_order);
    EXPECT_TRUE(control.Enabled());
  }
  EXPECT_EQ(form->RadioGroup1->Items, (std::vector<std::string>{"COM1", "COM2"}));
  EXPECT_EQ(form->RadioGroup1->Columns, 2);
  EXPECT_EQ(form->RadioGroup1->ItemIndex(), 0);
}

TEST_F(FormDesignTest, StatusHoldsOneBlankUntilTheOpenIsTried) {
  TForm_Main unopened;  // built from the design, with no create handler run
  EXPECT_EQ(unopened.Label_Status->Caption(), " ");
}

TEST_F(FormDesignTest, CreateOpensTheSelectedPortThroughThePreOpenAndShowsOk) {
  Create();
  EXPECT_EQ(form->Label_Status->Caption(), "Status: OK");
  EXPECT_EQ(form->CommPortDriver1, nullptr) << "the serial component is gone after start-up";
  // The first call uses the device form of the name, "\\.\COM1". The open that decides success
  // uses "Com1", the spelling the failure tests put in unavailable_ports.
  EXPECT_EQ(port.calls.front(), "open \\\\.\\COM1");
  EXPECT_TRUE(AppState.PortOpen);
  EXPECT_EQ(AppState.ConfirmCount, 3);
  EXPECT_FALSE(AppState.GotoActive || AppState.ChangeActive);
  EXPECT_TRUE(toolkit.dialogs.empty());
}

TEST_F(FormDesignTest, FailedOpenShowsErrorAndLeavesEveryControlEnabled) {
  port.unavailable_ports = {"Com1"};
  Create();
  EXPECT_EQ(form->Label_Status->Caption(), "Status: Error");
  EXPECT_EQ(form->CommPortDriver1, nullptr);
  EXPECT_FALSE(AppState.PortOpen);
  // ConfirmCount becomes 3 at start-up when the port opens; after a failed open it keeps the 0 of
  // a fresh TAppState.
  EXPECT_EQ(AppState.ConfirmCount, 0);
  for (const auto& control : form->Controls())
    EXPECT_TRUE(control->Enabled()) << control->Name();
  EXPECT_TRUE(toolkit.dialogs.empty()) << "no message box for a failed open";
}

// Both rounds share one fixture, so the state, the recorded calls and the unavailable ports are
// put back by hand, and the application is reset before the next form is created.
TEST_F(FormDesignTest, ClosingClosesThePortOnlyIfItWasOpened) {
  for (const bool available : {true, false}) {
    AppState = TAppState{};
    port.calls.clear();
    port.unavailable_ports.clear();
    if (!available)
      port.unavailable_ports = {"Com1"};
    platform::Application.Reset();
    Create();
    // The calls made while opening are dropped, so what remains comes from Close() alone: one
    // "close" after a good open, nothing after a failed one.
    port.calls.clear();
    form->Close();
    EXPECT_TRUE(form->Closed());
    EXPECT_EQ(port.calls, available ? std::vector<std::string>{"close"} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace korvane::testing
