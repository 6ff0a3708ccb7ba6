#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/form_main.h"
#include "common/app_state.h"
#include "platform/window/application.h"
#include "tests/support/adapter_on_fake_port.h"
#include "tests/support/fake_toolkit.h"

namespace korvane::testing {

// The main window on the fake window system, talking to the simulated adapter on the fake port.
class FormTest : public ::testing::Test {
 protected:
  FormTest() : adapter(port) {
    AppState = TAppState{};
    platform::Application.SetTitleFromProgramPath("/usr/bin/korvane");
  }
  ~FormTest() override { platform::Application.Reset(); }

  void Create() { platform::Application.CreateForm(form); }

  // The next poll tick, 280 ms after the last on the virtual clock.
  void Tick() {
    adapter.NextTick();
    form->Timer1->Fire();
  }
  // Ticks until the operation ends (the timer stops), at most `limit` times; returns the ticks taken.
  int RunToEnd(int limit = 2000) {
    int ticks = 0;
    while (form->Timer1->Enabled() && ticks < limit) {
      Tick();
      ++ticks;
    }
    return ticks;
  }

  void Type(platform::TEdit* edit, const std::string& text) { edit->UserChangedText(text); }
  void EnterTargets(const std::string& page, const std::string& address, const std::string& data) {
    Type(form->Edit_Page, page);
    Type(form->Edit_Address, address);
    Type(form->Edit_Data, data);
  }

  std::vector<std::string> Readback() const {
    return {form->Label_Page->Caption(), form->Label_Address->Caption(), form->Label_Data->Caption()};
  }
  // Enabled state of Go to, Change and Save, in that order.
  std::vector<bool> ActionButtons() const {
    return {form->Button_GotoPageAddr->Enabled(), form->Button_ChangeData->Enabled(),
            form->Button_SaveData->Enabled()};
  }
  static std::vector<bool> AllEnabled() { return {true, true, true}; }
  static std::vector<bool> AllDisabled() { return {false, false, false}; }

  FakeSerialSystem port;
  AdapterOnFakePort adapter;
  FakeToolkit toolkit;
  TForm_Main* form = nullptr;
};

}  // namespace korvane::testing
