#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/data_adjustment.h"
#include "engine/store.h"
#include "link/answer_watch.h"
#include "platform/serial/comm_port_driver.h"
#include "platform/serial/port_opening.h"
#include "platform/window/controls.h"

namespace korvane {

using platform::TButton;
using platform::TCloseAction;
using platform::TEdit;
using platform::TLabel;
using platform::TObject;
using platform::TRadioGroup;
using platform::TTimer;

// The main window: its controls as fields, its event handlers as methods.
class TForm_Main : public platform::TForm {
 public:
  TForm_Main();

  std::unique_ptr<platform::TCommPortDriver> CommPortDriver1;
  TEdit* Edit_Page;
  TEdit* Edit_Address;
  TEdit* Edit_Data;
  TLabel* Label1;
  TLabel* Label2;
  TLabel* Label3;
  TButton* Button_GotoPageAddr;
  TButton* Button_ChangeData;
  TButton* Button_SaveData;
  TLabel* Label_Page;
  TLabel* Label_Address;
  TLabel* Label_Data;
  TRadioGroup* RadioGroup1;
  TLabel* Label_Status;
  TTimer* Timer1;
  TButton* Button_Stop;
  // Once a second: notices a port whose adapter was unplugged, also between operations, and opens it again
  // once it is back.
  TTimer* Timer_PortWatch;

  void FormCreate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void Button_GotoPageAddrClick(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void Button_ChangeDataClick(TObject* Sender);
  void Button_StopClick(TObject* Sender);
  void Button_SaveDataClick(TObject* Sender);
  void RadioGroup1Click(TObject* Sender);
  void Timer_PortWatchTimer(TObject* Sender);

 private:
  void BuildDesign();
  void StartOperation(bool& activeFlag);
  void SetActionButtonsEnabled(bool enabled);
  // The status line after an open, with the device tried (and why it failed) as its tool tip, and the
  // devices both port items stand for now as theirs.
  void ShowOpening(bool opened, const platform::PortOpening& opening);
  // Says from the fourth tick in a row in which nothing answered that the adapter does not answer, and that
  // it answers again at the first reply after that.
  void WatchForAnswers();
  // The port's adapter was unplugged (the link has closed the port): says so once, on the status line (unless
  // it shows an outcome to keep), in its tool tip and on standard error.
  void ShowPortGoneOnce(bool on_status_line = true);
  // The gone port opened again: "Status: OK" now when no operation runs, else at the adapter's first reply.
  void ShowReopened(const platform::PortOpening& opening);
  bool OperationRunning() const;
  static std::unique_ptr<platform::TCommPortDriver> NewCommPortDriver();

  AnswerWatch answers_;
  bool port_gone_shown_ = false;
  // A port opened again during an operation: the status says "Status: OK" at the first reply.
  bool awaiting_first_reply_ = false;
  std::string port_explanation_;  // the tool tip of the open port
};

extern TForm_Main* Form_Main;

// Texts the window shows.
inline constexpr const char* StatusOk = "Status: OK";
inline constexpr const char* StatusError = "Status: Error";
inline constexpr const char* StatusNoAnswer = "Status: No answer";
// Ends the tool tip of "Status: No answer": where to learn more.
inline constexpr const char* NoAnswerCheckAdvice = " (korvane-cli check tells more)";
// How often the port watch looks at the port and, while its adapter is unplugged, tries to open it again.
inline constexpr std::uint32_t PortWatchIntervalMs = 1000;
inline constexpr const char* PageRangeMessage = "Value must be between $0 and $F";
inline constexpr const char* StoreWarning =
    "This is EXTREMELY DANGEROUS!!! You may damage camcorder (checksum may block camcorder functioning)! "
    "Proceed on your own risk.";

}  // namespace korvane
