// The window as designed: its settings and every control's place, caption and tab order.
#include "app/form_main.h"
#include "engine/poll_tick.h"
#include "link/serial_link.h"

namespace korvane {

// Builds the main window once, from the constructor, and supplies the port components that the
// link consumes. Every control, both timers and the two form events are wired to handler methods
// through lambdas that capture this, so the form must outlive them. Nothing here opens the port:
// FormCreate does that later, from the radio group's selection and CommPortDriver1. The port watch
// and a click on the radio group each ask for a fresh component when they reopen the link.
std::unique_ptr<platform::TCommPortDriver> TForm_Main::NewCommPortDriver() {
  auto driver = NewPreOpenComponent();
  driver->PortName = "\\\\.\\COM2";  // replaced before use
  return driver;
}

void TForm_Main::BuildDesign() {
  Name = "Form_Main";
  Caption = "Korvane";
  Left = 199;
  Top = 128;
  Width = 146;
  Height = 314;
  // Positions below are relative to this client area: the buttons end at 8 + 121 = 129 of 138
  // across, and Button_Stop at 256 + 25 = 281 of 288 down.
  ClientWidth = 138;
  ClientHeight = 288;
  FontName = "MS Sans Serif";
  FontHeight = -11;

  // Created in this order; the fields are declared in another.
  Label1 = Add<TLabel>("Label1");
  Label1->SetCaption("Page:");
  Label1->SetBounds(8, 88, 28, 13);
  Label2 = Add<TLabel>("Label2");
  Label2->SetCaption("Address:");
  Label2->SetBounds(8, 112, 41, 13);
  Label3 = Add<TLabel>("Label3");
  Label3->SetCaption("Data:");
  Label3->SetBounds(8, 136, 26, 13);
  Label_Page = Add<TLabel>("Label_Page");
  // Stands only until the first Timer1 tick, which overwrites all three read-back labels.
  Label_Page->SetCaption("$0");
  Label_Page->SetBounds(112, 88, 12, 13);
  Label_Address = Add<TLabel>("Label_Address");
  Label_Address->SetCaption("$00");
  Label_Address->SetBounds(112, 112, 18, 13);
  Label_Data = Add<TLabel>("Label_Data");
  Label_Data->SetCaption("$00");
  Label_Data->SetBounds(112, 136, 18, 13);
  Label_Status = Add<TLabel>("Label_Status");
  // Blank until ShowOpening reports how the first open went.
  Label_Status->SetCaption(" ");
  Label_Status->SetBounds(8, 56, 3, 13);

  Edit_Page = Add<TEdit>("Edit_Page");
  Edit_Page->SetText("$0");
  Edit_Page->SetBounds(56, 80, 41, 21);
  Edit_Page->TabOrder = 0;
  Edit_Address = Add<TEdit>("Edit_Address");
  Edit_Address->SetText("$00");
  Edit_Address->SetBounds(56, 104, 41, 21);
  Edit_Address->TabOrder = 1;
  Edit_Data = Add<TEdit>("Edit_Data");
  Edit_Data->SetText("$00");
  Edit_Data->SetBounds(56, 128, 41, 21);
  Edit_Data->TabOrder = 2;

  Button_GotoPageAddr = Add<TButton>("Button_GotoPageAddr");
  Button_GotoPageAddr->SetCaption("Go to Page/Addr");
  Button_GotoPageAddr->SetBounds(8, 160, 121, 25);
  Button_GotoPageAddr->TabOrder = 3;
  Button_GotoPageAddr->OnClick = [this](TObject* sender) { Button_GotoPageAddrClick(sender); };
  Button_ChangeData = Add<TButton>("Button_ChangeData");
  Button_ChangeData->SetCaption("Change Data");
  Button_ChangeData->SetBounds(8, 192, 121, 25);
  Button_ChangeData->TabOrder = 4;
  Button_ChangeData->OnClick = [this](TObject* sender) { Button_ChangeDataClick(sender); };
  Button_SaveData = Add<TButton>("Button_SaveData");
  Button_SaveData->SetCaption("Save data");
  Button_SaveData->SetBounds(8, 224, 121, 25);
  Button_SaveData->TabOrder = 5;
  Button_SaveData->OnClick = [this](TObject* sender) { Button_SaveDataClick(sender); };

  RadioGroup1 = Add<TRadioGroup>("RadioGroup1");
  RadioGroup1->SetCaption("Select Serial Port");
  // The order matters: the item's index is what OpenLink and ReopenLink receive as the port, and
  // the tool tips are matched to the items by the same index.
  RadioGroup1->Items = {"COM1", "COM2"};
  RadioGroup1->Columns = 2;
  // Selected before OnClick is assigned, so setting the default cannot run RadioGroup1Click and
  // reopen the link during construction.
  RadioGroup1->SetItemIndex(0);
  RadioGroup1->SetBounds(8, 8, 121, 41);
  RadioGroup1->TabOrder = 6;
  RadioGroup1->OnClick = [this](TObject* sender) { RadioGroup1Click(sender); };

  // SetActionButtonsEnabled leaves this button alone, so a running operation can still be halted
  // while the other three are disabled.
  Button_Stop = Add<TButton>("Button_Stop");
  Button_Stop->SetCaption("STOP");
  Button_Stop->SetBounds(8, 256, 121, 25);
  Button_Stop->TabOrder = 7;
  Button_Stop->OnClick = [this](TObject* sender) { Button_StopClick(sender); };

  CommPortDriver1 = NewCommPortDriver();

  Timer1 = AddTimer("Timer1");
  // Stays off until StartOperation has accepted the typed values; the end of an operation, a
  // position mismatch or STOP turns it off again.
  Timer1->SetEnabled(false);
  Timer1->SetInterval(PollIntervalMs);
  Timer1->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };

  Timer_PortWatch = AddTimer("Timer_PortWatch");
  Timer_PortWatch->SetEnabled(false);  // started once the window is created
  Timer_PortWatch->SetInterval(PortWatchIntervalMs);
  Timer_PortWatch->OnTimer = [this](TObject* sender) { Timer_PortWatchTimer(sender); };

  OnCreate = [this](TObject* sender) { FormCreate(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
}

}  // namespace korvane
