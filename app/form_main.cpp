#include "app/form_main.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "common/goto_state.h"
#include "common/readback_texts.h"
#include "engine/data_adjustment.h"
#include "engine/navigation.h"
#include "link/answer_diagnosis.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "platform/text/string_to_int.h"
#include "platform/window/application.h"

namespace korvane {

TForm_Main* Form_Main = nullptr;

namespace {

constexpr std::uint8_t kHighestPage = 0x0F;
std::uint8_t LowByte(std::int32_t value) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

TForm_Main::TForm_Main() {
  BuildDesign();
}

void TForm_Main::FormCreate(TObject*) {
  const auto index = static_cast<std::uint8_t>(RadioGroup1->ItemIndex());
  platform::PortOpening opening;
  const bool opened = OpenLink(index, CommPortDriver1, opening);
  ShowOpening(opened, opening);
  try {
    Timer_PortWatch->SetEnabled(true);
  } catch (const platform::EOutOfResources&) {
    // Without the watch an unplug is still noticed by the next operation; only the reopen waits for the
    // port to be chosen again.
  }
  if (!opened) {
    return;
  }
  Timer1->SetEnabled(false);
  AppState.ChangeActive = false;
  AppState.GotoActive = false;
  AppState.ConfirmCount = 3;
}

void TForm_Main::ShowOpening(bool opened, const platform::PortOpening& opening) {
  answers_.Reset();
  port_gone_shown_ = false;
  awaiting_first_reply_ = false;
  Label_Status->SetCaption(opened ? StatusOk : StatusError);
  const std::string explanation = platform::ExplainPortOpening(platform::ThisSystemConvention(), opening);
  port_explanation_ = explanation;
  Label_Status->SetHint(explanation);
  if (!opened) {
    // For a user who started the program from a terminal.
    std::fprintf(stderr, "korvane: %s\n", explanation.c_str());
  }
  const std::vector<std::string> items = DescribePortItems();
  for (std::size_t i = 0; i < RadioGroup1->Items.size() && i < items.size(); ++i) {
    RadioGroup1->SetItemHint(static_cast<int>(i), items[i]);
  }
}

void TForm_Main::WatchForAnswers() {
  if (LinkPortGone()) {
    ShowPortGoneOnce();
  }
  if (!AppState.PortOpen) {
    return;  // nothing to wait for: the status line keeps its error
  }
  if (answers_.TickEnded()) {
    if (Label_Status->Caption() != StatusNoAnswer) {
      Label_Status->SetCaption(StatusNoAnswer);
      // The same words korvane-cli check uses for an adapter from which nothing comes back.
      Label_Status->SetHint(port_explanation_ + ": " + ExplainAnswerVerdict(AnswerVerdict::Silent).Line() +
                            NoAnswerCheckAdvice);
    }
  } else if (answers_.TickAnswered() &&
             (awaiting_first_reply_ || Label_Status->Caption() == StatusNoAnswer)) {
    awaiting_first_reply_ = false;
    Label_Status->SetCaption(StatusOk);
    Label_Status->SetHint(port_explanation_);
  }
}

bool TForm_Main::OperationRunning() const {
  return AppState.GotoActive || AppState.ChangeActive;
}

void TForm_Main::ShowPortGoneOnce(bool on_status_line) {
  if (port_gone_shown_) {
    return;
  }
  port_gone_shown_ = true;
  awaiting_first_reply_ = false;
  const std::string explanation = ExplainGonePort();
  if (on_status_line) {
    Label_Status->SetCaption(StatusError);
  }
  Label_Status->SetHint(explanation);
  std::fprintf(stderr, "korvane: %s\n", explanation.c_str());
}

void TForm_Main::ShowReopened(const platform::PortOpening& opening) {
  port_gone_shown_ = false;
  answers_.Reset();
  port_explanation_ = platform::ExplainPortOpening(platform::ThisSystemConvention(), opening);
  std::fprintf(stderr, "korvane: %s: the adapter is back\n", port_explanation_.c_str());
  if (OperationRunning()) {
    // The operation goes on by itself: its steps read the position back before every command.
    awaiting_first_reply_ = true;
    Label_Status->SetHint(port_explanation_ + ": the adapter is back; waiting for its first reply");
  } else {
    Label_Status->SetCaption(StatusOk);
    Label_Status->SetHint(port_explanation_);
  }
  const std::vector<std::string> items = DescribePortItems();
  for (std::size_t i = 0; i < RadioGroup1->Items.size() && i < items.size(); ++i) {
    RadioGroup1->SetItemHint(static_cast<int>(i), items[i]);
  }
}

void TForm_Main::Timer_PortWatchTimer(TObject*) {
  if (!LinkPortGone()) {
    return;
  }
  ShowPortGoneOnce();
  auto component = NewCommPortDriver();
  platform::PortOpening opening;
  if (ReopenGoneLink(component, opening)) {
    ShowReopened(opening);
  }
}

void TForm_Main::FormClose(TObject*, TCloseAction&) {
  CloseLink();
}

void TForm_Main::SetActionButtonsEnabled(bool enabled) {
  Button_GotoPageAddr->SetEnabled(enabled);
  Button_ChangeData->SetEnabled(enabled);
  Button_SaveData->SetEnabled(enabled);
}

// Both start buttons: convert the three texts (each target stored right after its own conversion; a text
// that fails ends the handler there), test the page, and start the poll timer.
void TForm_Main::StartOperation(bool& activeFlag) {
  AppState.TargetPage = LowByte(platform::StrToInt(Edit_Page->Text()));
  AppState.TargetAddr = LowByte(platform::StrToInt(Edit_Address->Text()));
  AppState.TargetData = LowByte(platform::StrToInt(Edit_Data->Text()));
  if (AppState.TargetPage > kHighestPage) {
    // A typing mistake: say so and stay ready for the corrected value.
    platform::ShowMessage(PageRangeMessage);
    return;
  }
  AppState.GotoState = GotoStart;
  answers_.Reset();
  Timer1->SetEnabled(true);
  activeFlag = true;
  AppState.ConfirmCount = 3;
  SetActionButtonsEnabled(false);
}

void TForm_Main::Button_GotoPageAddrClick(TObject*) {
  StartOperation(AppState.GotoActive);
}

void TForm_Main::Button_ChangeDataClick(TObject*) {
  StartOperation(AppState.ChangeActive);
}

void TForm_Main::Timer1Timer(TObject*) {
  ReadbackTexts texts;
  bool PositionMismatch = false;
  answers_.TickStarts();
  if (AppState.GotoActive) {
    if (GotoStep(AppState.TargetPage, AppState.TargetAddr, texts.PageText, texts.AddrText, texts.DataText)) {
      Timer1->SetEnabled(false);
      AppState.GotoActive = false;
      SetActionButtonsEnabled(true);
    }
  } else if (AppState.ChangeActive) {
    if (ChangeStep(AppState.TargetPage, AppState.TargetAddr, AppState.TargetData, texts.PageText,
                   texts.AddrText, texts.DataText, PositionMismatch)) {
      Timer1->SetEnabled(false);
      AppState.ChangeActive = false;
      SetActionButtonsEnabled(true);
    }
    if (PositionMismatch) {
      Timer1->SetEnabled(false);
      AppState.ChangeActive = false;
      SetActionButtonsEnabled(true);
      platform::ShowMessage(PositionMismatchMessage);
    }
  }
  // After the message box has closed: until then the labels show the previous tick's read-back.
  Label_Page->SetCaption(texts.PageText);
  Label_Address->SetCaption(texts.AddrText);
  Label_Data->SetCaption(texts.DataText);
  WatchForAnswers();
}

void TForm_Main::Button_StopClick(TObject*) {
  const bool running = AppState.GotoActive || AppState.ChangeActive;
  Timer1->SetEnabled(false);
  AppState.GotoActive = false;
  AppState.ChangeActive = false;
  // Halting gives the window back: another operation or a store can follow.
  if (running) {
    SetActionButtonsEnabled(true);
  }
}

void TForm_Main::Button_SaveDataClick(TObject*) {
  if (platform::ConfirmationDialog(StoreWarning) != platform::mrYes) {
    Label_Status->SetCaption(StoreCancelled);
    return;
  }
  Label_Status->SetCaption(StoreDeviceData() ? StoreAcknowledged : StoreNotAcknowledged);
  if (LinkPortGone()) {
    // The store's outcome stays on the status line; the tool tip says why.
    ShowPortGoneOnce(false);
  }
}

void TForm_Main::RadioGroup1Click(TObject*) {
  auto component = NewCommPortDriver();
  platform::PortOpening opening;
  const bool opened = ReopenLink(static_cast<std::uint8_t>(RadioGroup1->ItemIndex()), component, opening);
  ShowOpening(opened, opening);
}

}  // namespace korvane
