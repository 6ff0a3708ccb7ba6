// The window system on Windows: the toolkit that realizes the form as native controls and runs the window
// thread's message loop, with its message boxes. All of it runs on the one window thread. What it builds on
// lives beside it: the screen's scale (screen_scale_win32), where controls go (control_placement_win32), the
// keyboard focus (keyboard_focus_win32), tool tips (tool_tips_win32), the control and timer peers
// (peers_win32), the confirmation dialog (confirm_dialog_win32) and the window probe for tests
// (ui_probe_win32).
#include "platform/window/win32/api_win32.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/application.h"
#include "platform/window/controls.h"
#include "platform/window/native_toolkit.h"
#include "platform/window/win32/confirm_dialog_win32.h"
#include "platform/window/win32/control_placement_win32.h"
#include "platform/window/win32/keyboard_focus_win32.h"
#include "platform/window/win32/native_control_win32.h"
#include "platform/window/win32/native_window_win32.h"
#include "platform/window/win32/peers_win32.h"
#include "platform/window/win32/program_resources_win32.h"
#include "platform/window/win32/screen_scale_win32.h"
#include "platform/window/win32/tool_tips_win32.h"
#include "platform/window/win32/ui_probe_win32.h"

namespace korvane::platform::win32 {

namespace {

constexpr char kFormClass[] = "KorvaneForm";
constexpr int kFirstControlId = 100;
constexpr int kFirstRadioId = 1000;

class Win32Toolkit;
Win32Toolkit* g_toolkit = nullptr;

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD);

// The program file's own icon at a size the system asks for; the system's when the file has none (as the test
// programs have none).
HICON ProgramIcon(int width_metric, int height_metric) {
  HANDLE icon = LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(KORVANE_PROGRAM_ICON), IMAGE_ICON,
                           GetSystemMetrics(width_metric), GetSystemMetrics(height_metric), LR_SHARED);
  return icon != nullptr ? static_cast<HICON>(icon) : LoadIcon(nullptr, IDI_APPLICATION);
}

class Win32Toolkit final : public Toolkit {
 public:
  Win32Toolkit() {
    g_toolkit = this;
    // The program's manifest asks for common controls 6: the controls are drawn in the system's style.
    // The tool tips are among the "Windows 95" classes.
    INITCOMMONCONTROLSEX common_controls{sizeof(INITCOMMONCONTROLSEX),
                                         ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&common_controls);
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = FormProc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.hIcon = ProgramIcon(SM_CXICON, SM_CYICON);
    window_class.hIconSm = ProgramIcon(SM_CXSMICON, SM_CYSMICON);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kFormClass;
    RegisterClassExA(&window_class);
  }
  ~Win32Toolkit() override {
    if (scale_.font != nullptr)
      DeleteObject(scale_.font);
    g_toolkit = nullptr;
  }

  void Realize(TForm& form) override {
    form_ = &form;
    scale_.dpi = SystemDpi();
    scale_.font = CreateFormFont();
    window_ = CreateWindowExA(0, kFormClass, form.Caption.c_str(), WS_OVERLAPPEDWINDOW, scale_.Px(form.Left),
                              scale_.Px(form.Top), scale_.Px(form.Width), scale_.Px(form.Height), nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
    tooltips_ = CreateToolTipWindow(window_);
    natives_.reserve(form.Controls().size());
    int id = kFirstControlId;
    for (const auto& control : form.Controls()) {
      natives_.push_back(Create(*control, id++));
    }
    for (auto& native : natives_) {
      Place(native, scale_);
      auto peer = std::make_unique<Win32ControlPeer>(native, scale_, tooltips_, window_);
      peer->SetHint(native.control->Hint());
      if (native.control->Kind() == ControlKind::RadioGroup) {
        const auto& group = static_cast<const TRadioGroup&>(*native.control);
        for (std::size_t i = 0; i < native.items.size(); ++i)
          peer->SetItemHint(static_cast<int>(i), group.ItemHint(static_cast<int>(i)));
      }
      native.control->AttachPeer(std::move(peer));
    }
    ApplyTabOrder(natives_);
    // Where each monitor has its own DPI, the window may have come up on one whose DPI is not the system's.
    const int dpi = WindowDpi(window_);
    if (dpi != scale_.dpi)
      Rescale(dpi, nullptr);
  }

  std::unique_ptr<TimerPeer> CreateTimer(TTimer& timer) override {
    return std::make_unique<Win32TimerPeer>(timer, timers_, TimerProc);
  }

  void Run(TForm&) override {
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    FocusFirstControl(natives_);
    Record();
    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      // The dialog manager moves the focus with Tab and the arrow keys between the controls, and gives
      // Enter to the focused button (DM_GETDEFID below).
      if (window_ != nullptr && IsDialogMessageA(window_, &message))
        continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  void MessageBox(const std::string& caption, const std::string& text, DialogIcon icon) override {
    const UINT icon_flag = icon == DialogIcon::Stop ? MB_ICONHAND : 0;
    const HWND had_focus = GetFocus();
    // No owner and task-modal: centred on the screen, and the main window takes no input meanwhile.
    ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_TASKMODAL | icon_flag);
    FocusControlOrNext(window_, had_focus);
  }

  int Confirm(const std::string& text) override {
    const HWND had_focus = GetFocus();
    const int answer = AskConfirmation(window_, scale_, text);
    FocusControlOrNext(window_, had_focus);
    return answer;
  }

  // Called from the window procedure.
  LRESULT Handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_COMMAND:
        OnCommand(LOWORD(wparam), HIWORD(wparam));
        Record();
        return 0;
      case DM_GETDEFID: {
        // Enter presses the button that has the focus, as in a dialog box; anywhere else it does nothing.
        HWND focus = GetFocus();
        const auto code = SendMessageA(focus, WM_GETDLGCODE, 0, 0);
        if (IsChild(window, focus) && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0)
          return MAKELRESULT(GetDlgCtrlID(focus), DC_HASDEFID);
        return 0;
      }
      case WM_ACTIVATE:
        // As a dialog box does: the control that had the focus when the window was left gets it back.
        if (LOWORD(wparam) == WA_INACTIVE) {
          HWND focus = GetFocus();
          if (IsChild(window, focus))
            focus_when_left_ = focus;
        } else if (focus_when_left_ != nullptr && HIWORD(wparam) == 0) {
          FocusControlOrNext(window, focus_when_left_);
          return 0;
        }
        return DefWindowProcA(window, message, wparam, lparam);
      case WM_DPICHANGED:
        Rescale(HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
        return 0;
      case WM_CLOSE:
        CloseForm(window);
        return 0;
      case WM_QUERYENDSESSION:
        // The session may end: nothing is closed yet, since another program may still keep it going.
        return TRUE;
      case WM_ENDSESSION:
        // The session ends (log-off, restart, shutdown): the system sends no WM_CLOSE and may end the
        // process once this returns, so the window closes now as through its close box, and the form's close
        // handler lets the port go.
        if (wparam != FALSE)
          CloseForm(window);
        return 0;
      case WM_DESTROY:
        if (window == window_) {
          window_ = nullptr;
          PostQuitMessage(0);
        }
        return 0;
      default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
  }

  void OnTimer(UINT_PTR id) {
    const auto found = timers_.find(id);
    if (found != timers_.end())
      found->second->Fire();
    Record();
  }

  // The close box's way: the form's close handler runs, and the window goes unless the handler kept it.
  void CloseForm(HWND window) {
    if (form_ != nullptr) {
      form_->Close();
      if (!form_->Closed())
        return;
    }
    DestroyWindow(window);
  }

  // Writes the window probe (ui_probe_win32) after every event our code handled.
  void Record() noexcept { RecordUiProbe(natives_, tooltips_, window_); }

  HWND FormWindow() const { return window_; }
  const ScreenScale& Scale() const { return scale_; }

  std::vector<HWND> WindowsOf(const TControl& control) const {
    for (const auto& native : natives_) {
      if (native.control == &control) {
        std::vector<HWND> windows{native.window};
        windows.insert(windows.end(), native.items.begin(), native.items.end());
        return windows;
      }
    }
    return {};
  }

 private:
  // The design's font: its height is in pixels at 96 per inch.
  HFONT CreateFormFont() const {
    return CreateFontA(scale_.Px(form_->FontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                       form_->FontName.c_str());
  }

  // The window has moved to a screen of another DPI: a new font, every control placed anew, and the window
  // in the place and size the system proposes (or its own design size, scaled).
  void Rescale(int dpi, const RECT* proposed) {
    const HFONT previous_font = scale_.font;
    scale_.dpi = dpi;
    scale_.font = CreateFormFont();
    for (const auto& native : natives_) {
      SendMessageA(native.window, WM_SETFONT, reinterpret_cast<WPARAM>(scale_.font), FALSE);
      for (HWND item : native.items)
        SendMessageA(item, WM_SETFONT, reinterpret_cast<WPARAM>(scale_.font), FALSE);
      Place(native, scale_);
    }
    if (previous_font != nullptr)
      DeleteObject(previous_font);
    if (proposed != nullptr) {
      SetWindowPos(window_, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                   proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      SetWindowPos(window_, nullptr, 0, 0, scale_.Px(form_->Width), scale_.Px(form_->Height),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }

  // Made with no size: Place puts each control where the design has it, at the screen's scale.
  NativeControl Create(TControl& control, int id) {
    NativeControl native;
    native.control = &control;
    const char* window_class = "STATIC";
    // Every control is a group of its own for the arrow keys; only a radio group's buttons share one.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_GROUP;
    DWORD ex_style = 0;
    switch (control.Kind()) {
      case ControlKind::Label:
        // SS_NOTIFY: a static control lets the pointer through otherwise, and its tool tip would never show.
        style |= SS_LEFT | SS_NOPREFIX | SS_NOTIFY;
        break;
      case ControlKind::Edit:
        window_class = "EDIT";
        style |= ES_AUTOHSCROLL;
        ex_style = WS_EX_CLIENTEDGE;
        break;
      case ControlKind::Button:
        window_class = "BUTTON";
        style |= BS_PUSHBUTTON;
        break;
      case ControlKind::RadioGroup:
        window_class = "BUTTON";
        style |= BS_GROUPBOX;
        break;
    }
    if (control.TabOrder >= 0 && control.Kind() != ControlKind::RadioGroup)
      style |= WS_TABSTOP;
    native.window = CreateWindowExA(ex_style, window_class, control.Caption().c_str(), style, 0, 0, 0, 0,
                                    window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                    GetModuleHandleA(nullptr), nullptr);
    SendMessageA(native.window, WM_SETFONT, reinterpret_cast<WPARAM>(scale_.font), TRUE);
    EnableWindow(native.window, control.Enabled());
    if (control.Kind() == ControlKind::RadioGroup)
      CreateRadioItems(static_cast<TRadioGroup&>(control), native);
    by_id_[id] = &control;
    return native;
  }

  // The group's buttons sit on the form (a group box passes no notifications on). The first starts their
  // group; the arrow keys move between them.
  void CreateRadioItems(TRadioGroup& group, NativeControl& native) {
    for (std::size_t i = 0; i < group.Items.size(); ++i) {
      DWORD style = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;
      if (i == 0)
        style |= WS_GROUP | WS_TABSTOP;
      const int id = kFirstRadioId + static_cast<int>(i);
      HWND item = CreateWindowExA(0, "BUTTON", group.Items[i].c_str(), style, 0, 0, 0, 0, window_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  GetModuleHandleA(nullptr), nullptr);
      SendMessageA(item, WM_SETFONT, reinterpret_cast<WPARAM>(scale_.font), TRUE);
      SendMessageA(item, BM_SETCHECK, static_cast<int>(i) == group.ItemIndex() ? BST_CHECKED : BST_UNCHECKED,
                   0);
      EnableWindow(item, group.Enabled());
      native.items.push_back(item);
      radio_group_ = &group;
    }
  }

  void OnCommand(int id, int notification) {
    if (id >= kFirstRadioId && radio_group_ != nullptr) {
      if (notification == BN_CLICKED)
        radio_group_->UserSelected(id - kFirstRadioId);
      return;
    }
    const auto found = by_id_.find(id);
    if (found == by_id_.end())
      return;
    TControl* control = found->second;
    if (control->Kind() == ControlKind::Button && notification == BN_CLICKED) {
      static_cast<TButton*>(control)->Click();
    } else if (control->Kind() == ControlKind::Edit && notification == EN_CHANGE) {
      static_cast<TEdit*>(control)->UserChangedText(WindowText(GetDlgItem(window_, id)));
    }
  }

  TForm* form_ = nullptr;
  HWND window_ = nullptr;
  HWND tooltips_ = nullptr;
  ScreenScale scale_;
  std::vector<NativeControl> natives_;
  std::map<int, TControl*> by_id_;
  TRadioGroup* radio_group_ = nullptr;
  std::map<UINT_PTR, TTimer*> timers_;
  HWND focus_when_left_ = nullptr;
};

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_toolkit == nullptr)
    return DefWindowProcA(window, message, wparam, lparam);
  return g_toolkit->Handle(window, message, wparam, lparam);
}

void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  if (g_toolkit != nullptr)
    g_toolkit->OnTimer(id);
}

}  // namespace

}  // namespace korvane::platform::win32

namespace korvane::platform {

std::unique_ptr<Toolkit> CreateNativeToolkit() {
  return std::make_unique<win32::Win32Toolkit>();
}

HWND NativeFormWindow() {
  return win32::g_toolkit != nullptr ? win32::g_toolkit->FormWindow() : nullptr;
}

std::vector<HWND> NativeWindowsOf(const TControl& control) {
  return win32::g_toolkit != nullptr ? win32::g_toolkit->WindowsOf(control) : std::vector<HWND>{};
}

}  // namespace korvane::platform
