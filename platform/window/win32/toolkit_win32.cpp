// The window system on Windows: native controls, thread timers, message boxes and a Yes/No dialog built in
// memory, all on the one window thread. The design's positions, sizes and font are for 96 pixels per inch;
// on a screen with more, they are scaled by the screen's DPI.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
// The window layer has a method of this name; the system header's macro would rename it here only.
#undef MessageBox

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/application.h"
#include "platform/window/controls.h"
#include "platform/window/native_toolkit.h"
#include "platform/window/win32/native_window.h"
#include "platform/window/win32/program_resources.h"

namespace korvane::platform {

namespace {

constexpr char kFormClass[] = "KorvaneForm";
constexpr int kFirstControlId = 100;
constexpr int kFirstRadioId = 1000;
// Where a radio group's buttons sit inside it, in design pixels.
constexpr int kRadioMargin = 8;
constexpr int kRadioTop = 16;
constexpr int kRadioHeight = 17;
constexpr int kConfirmClosedOtherwise = 2;
constexpr int kDesignDpi = 96;

class Win32Toolkit;
Win32Toolkit* g_toolkit = nullptr;

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD);

// The screen the form is on: its pixels per inch, and the form's font made for them.
struct ScreenScale {
  int dpi = kDesignDpi;
  HFONT font = nullptr;
  // A length of the design (96 pixels per inch) in this screen's pixels.
  int Px(int design) const { return MulDiv(design, dpi, kDesignDpi); }
};

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDesignDpi;
}

// The DPI of the monitor a window is on, where the system has one per monitor (Windows 10 1607 and later);
// looked up at run time so that the program still starts on older systems.
int WindowDpi(HWND window) {
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  static const auto get_dpi_for_window = reinterpret_cast<GetDpiForWindowCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  const int dpi = get_dpi_for_window != nullptr ? static_cast<int>(get_dpi_for_window(window)) : 0;
  return dpi > 0 ? dpi : SystemDpi();
}

// One control on screen: its window (or, for a radio group, the group box and its buttons).
struct NativeControl {
  TControl* control = nullptr;
  HWND window = nullptr;
  std::vector<HWND> items;  // radio buttons
};

// The description of one control's tool tip, as the tool tip window takes it. The size of the oldest form of
// the structure, which every version of the common controls accepts.
TOOLINFOA ToolFor(HWND owner, HWND control) {
  TOOLINFOA tool{};
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  return tool;
}

// Gives `control` the tool tip `text`; an empty text removes it.
void SetToolTip(HWND tooltips, HWND owner, HWND control, const std::string& text) {
  if (tooltips == nullptr || control == nullptr)
    return;
  TOOLINFOA tool = ToolFor(owner, control);
  SendMessageA(tooltips, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  if (text.empty())
    return;
  std::string copy = text;  // the tool tip window keeps its own copy
  tool.lpszText = copy.data();
  SendMessageA(tooltips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

// The tool tip `control` has now, read back from the tool tip window.
std::string ToolTipOf(HWND tooltips, HWND owner, HWND control) {
  if (tooltips == nullptr || control == nullptr)
    return {};
  char text[1024] = "";
  TOOLINFOA tool = ToolFor(owner, control);
  tool.lpszText = text;
  SendMessageA(tooltips, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
  return text;
}

SIZE TextExtent(HWND window, HFONT font, const std::string& text) {
  HDC dc = GetDC(window);
  HGDIOBJ previous = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return size;
}

// A child window's rectangle in its parent's client area.
RECT RectInParent(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

RECT CoveredBy(const NativeControl& native) {
  RECT covered = RectInParent(native.window);
  for (HWND item : native.items) {
    const RECT item_rect = RectInParent(item);
    UnionRect(&covered, &covered, &item_rect);
  }
  return covered;
}

void MoveChild(HWND window, int left, int top, int width, int height) {
  SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

// Puts a control where the design has it, at the screen's scale; a label takes the size of its text. The
// form then repaints whole what the control covered before and what it covers now, so a label that grows
// or shrinks leaves neither a blank hole nor a piece of its old text.
void Place(const NativeControl& native, const ScreenScale& scale) {
  const TControl& control = *native.control;
  RECT repaint = CoveredBy(native);
  int width = scale.Px(control.Width()), height = scale.Px(control.Height());
  if (control.Kind() == ControlKind::Label) {
    const SIZE text = TextExtent(native.window, scale.font, control.Caption());
    width = text.cx;
    height = std::max(height, static_cast<int>(text.cy));
  }
  MoveChild(native.window, scale.Px(control.Left()), scale.Px(control.Top()), width, height);
  if (!native.items.empty()) {
    // The group's buttons in columns below its caption.
    const auto& group = static_cast<const TRadioGroup&>(control);
    const int columns = std::max(group.Columns, 1);
    const int column_width = (scale.Px(group.Width()) - 2 * scale.Px(kRadioMargin)) / columns;
    for (std::size_t i = 0; i < native.items.size(); ++i) {
      const int column = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
      MoveChild(native.items[i], scale.Px(group.Left() + kRadioMargin) + column * column_width,
                scale.Px(group.Top() + kRadioTop + row * kRadioHeight), column_width, scale.Px(kRadioHeight));
    }
  }
  const RECT now = CoveredBy(native);
  UnionRect(&repaint, &repaint, &now);
  RedrawWindow(GetParent(native.window), &repaint, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Gives the keyboard focus to a control of the form, or, when it has been disabled meanwhile, to the next
// one in tab order that can take it.
void FocusControlOrNext(HWND form, HWND control) {
  if (form == nullptr || control == nullptr || !IsChild(form, control))
    return;
  if (!IsWindowEnabled(control))
    control = GetNextDlgTabItem(form, control, FALSE);
  if (control != nullptr && IsWindowEnabled(control))
    SetFocus(control);
}

class Win32ControlPeer final : public ControlPeer {
 public:
  Win32ControlPeer(NativeControl& native, const ScreenScale& scale, HWND tooltips, HWND owner)
      : native_(native), scale_(scale), tooltips_(tooltips), owner_(owner) {}

  void SetText(const std::string& text) override {
    // A label takes its new size first, so that its new text is painted once, whole.
    if (native_.control->Kind() == ControlKind::Label)
      Place(native_, scale_);
    SetWindowTextA(native_.window, text.c_str());
  }
  void SetEnabled(bool enabled) override {
    const HWND focus = GetFocus();
    const bool had_focus = focus == native_.window || std::find(native_.items.begin(), native_.items.end(),
                                                                focus) != native_.items.end();
    EnableWindow(native_.window, enabled);
    for (HWND item : native_.items)
      EnableWindow(item, enabled);
    // A disabled control cannot keep the focus: it goes on in tab order, as Tab would take it, rather
    // than to no control at all.
    if (!enabled && had_focus)
      FocusControlOrNext(GetParent(native_.window), focus);
  }
  void SetBounds(int, int, int, int) override { Place(native_, scale_); }
  void SetHint(const std::string& text) override {
    // A group box lets the pointer through to the form; its items carry the tips that matter.
    if (native_.items.empty())
      SetToolTip(tooltips_, owner_, native_.window, text);
  }
  void SetItemHint(int index, const std::string& text) override {
    if (index >= 0 && static_cast<std::size_t>(index) < native_.items.size())
      SetToolTip(tooltips_, owner_, native_.items[static_cast<std::size_t>(index)], text);
  }
  void SetItemIndex(int index) override {
    for (std::size_t i = 0; i < native_.items.size(); ++i) {
      SendMessageA(native_.items[i], BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED,
                   0);
    }
  }

 private:
  NativeControl& native_;
  const ScreenScale& scale_;
  HWND tooltips_;
  HWND owner_;
};

class Win32TimerPeer final : public TimerPeer {
 public:
  Win32TimerPeer(TTimer& timer, std::map<UINT_PTR, TTimer*>& timers) : timer_(timer), timers_(timers) {}
  ~Win32TimerPeer() override { Stop(); }

  bool Start(std::uint32_t interval_ms) override {
    // Setting a thread timer again with its id restarts its interval from now.
    const UINT_PTR id = SetTimer(nullptr, id_, interval_ms, TimerProc);
    if (id == 0)
      return false;
    if (id != id_) {
      timers_.erase(id_);
      id_ = id;
    }
    timers_[id_] = &timer_;
    return true;
  }
  void Stop() override {
    if (id_ != 0) {
      KillTimer(nullptr, id_);
      timers_.erase(id_);
      id_ = 0;
    }
  }

 private:
  TTimer& timer_;
  std::map<UINT_PTR, TTimer*>& timers_;
  UINT_PTR id_ = 0;
};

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
    tooltips_ = CreateWindowExA(
        WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, GetModuleHandleA(nullptr), nullptr);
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
    ApplyTabOrder();
    // Where each monitor has its own DPI, the window may have come up on one whose DPI is not the system's.
    const int dpi = WindowDpi(window_);
    if (dpi != scale_.dpi)
      Rescale(dpi, nullptr);
  }

  std::unique_ptr<TimerPeer> CreateTimer(TTimer& timer) override {
    return std::make_unique<Win32TimerPeer>(timer, timers_);
  }

  void Run(TForm&) override {
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    FocusFirstControl();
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

  int Confirm(const std::string& text) override;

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
        if (form_ != nullptr) {
          form_->Close();
          if (!form_->Closed())
            return 0;
        }
        DestroyWindow(window);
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

  // When the environment variable KORVANE_UI_PROBE names a file, writes what the window shows there after
  // every event our code handled: one line per control, "Name<TAB>text<TAB>enabled<TAB>tool tip" (enabled 1
  // or 0; a radio group's tool tip is its chosen item's), replaced whole.
  // Tests that drive the real window read it instead of the screen.
  void Record() noexcept {
    const char* path = std::getenv("KORVANE_UI_PROBE");
    if (path == nullptr || *path == '\0')
      return;
    try {
      const std::string partial = std::string(path) + ".partial";
      {
        std::ofstream out(partial, std::ios::trunc);
        for (const auto& native : natives_) {
          out << native.control->Name() << '\t' << ShownText(native) << '\t'
              << (IsWindowEnabled(native.window) ? 1 : 0) << '\t' << ShownToolTip(native) << '\n';
        }
      }
      MoveFileExA(partial.c_str(), path, MOVEFILE_REPLACE_EXISTING);
    } catch (...) {
    }
  }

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

  // As a dialog does, the window starts with the focus on the first control in tab order.
  void FocusFirstControl() {
    const NativeControl* first = nullptr;
    for (const auto& native : natives_) {
      if (native.control->TabOrder >= 0 &&
          (first == nullptr || native.control->TabOrder < first->control->TabOrder)) {
        first = &native;
      }
    }
    if (first != nullptr)
      SetFocus(first->items.empty() ? first->window : first->items.front());
  }

  // The dialog manager follows the windows' z-order: put the focusable ones in tab order, a radio group's
  // buttons one after the other.
  void ApplyTabOrder() {
    std::map<int, const NativeControl*> ordered;
    for (const auto& native : natives_) {
      if (native.control->TabOrder >= 0)
        ordered[native.control->TabOrder] = &native;
    }
    HWND previous = HWND_TOP;
    for (const auto& [order, native] : ordered) {
      std::vector<HWND> focusable = native->items;
      if (focusable.empty())
        focusable.push_back(native->window);
      for (HWND window : focusable) {
        SetWindowPos(window, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = window;
      }
    }
  }

  static std::string WindowText(HWND window) {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
  }

  static std::string ShownText(const NativeControl& native) {
    if (native.items.empty())
      return WindowText(native.window);
    for (HWND item : native.items) {
      if (SendMessageA(item, BM_GETCHECK, 0, 0) == BST_CHECKED)
        return WindowText(item);
    }
    return {};
  }

  std::string ShownToolTip(const NativeControl& native) const {
    HWND shown = native.window;
    for (HWND item : native.items) {
      if (SendMessageA(item, BM_GETCHECK, 0, 0) == BST_CHECKED)
        shown = item;
    }
    std::string tip = ToolTipOf(tooltips_, window_, shown);
    for (char& c : tip) {
      if (c == '\t' || c == '\n' || c == '\r')
        c = ' ';
    }
    return tip;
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

// --- The confirmation dialog -------------------------------------------------------------------------------

constexpr int kTextId = 200;
constexpr int kIconId = 201;
// In design pixels.
constexpr int kDialogMargin = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;
constexpr int kIconSize = 32;
constexpr WORD kQuestionIcon = 32514;  // the system's question mark, IDI_QUESTION

struct ConfirmRequest {
  std::string text;
  HFONT font;
  ScreenScale scale;
};

// Lays the dialog out in pixels once it exists: the text wrapped to half the screen's width, the icon on its
// left, Yes and No centred below, the whole dialog centred on the screen.
void LayOutConfirm(HWND dialog, const ConfirmRequest& request) {
  const ScreenScale& scale = request.scale;
  const int margin = scale.Px(kDialogMargin), icon_size = scale.Px(kIconSize);
  const int button_width = scale.Px(kButtonWidth), button_height = scale.Px(kButtonHeight);
  const int button_gap = scale.Px(kButtonGap);
  const int screen_width = GetSystemMetrics(SM_CXSCREEN), screen_height = GetSystemMetrics(SM_CYSCREEN);
  const int text_width_limit = screen_width / 2 - 3 * margin - icon_size;
  HDC dc = GetDC(dialog);
  HGDIOBJ previous = SelectObject(dc, request.font);
  RECT text_rect{0, 0, text_width_limit, 0};
  DrawTextA(dc, request.text.c_str(), -1, &text_rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, previous);
  ReleaseDC(dialog, dc);
  const int text_width = text_rect.right, text_height = text_rect.bottom;

  const int content_width = std::max(icon_size + margin + text_width, 2 * button_width + button_gap);
  const int content_height = std::max(icon_size, text_height);
  const int client_width = content_width + 2 * margin;
  const int client_height = content_height + button_height + 3 * margin;

  MoveWindow(GetDlgItem(dialog, kIconId), margin, margin, icon_size, icon_size, FALSE);
  MoveWindow(GetDlgItem(dialog, kTextId), 2 * margin + icon_size, margin, text_width, text_height, FALSE);
  const int buttons_left = (client_width - 2 * button_width - button_gap) / 2;
  const int buttons_top = content_height + 2 * margin;
  MoveWindow(GetDlgItem(dialog, IDYES), buttons_left, buttons_top, button_width, button_height, FALSE);
  MoveWindow(GetDlgItem(dialog, IDNO), buttons_left + button_width + button_gap, buttons_top, button_width,
             button_height, FALSE);

  RECT frame{0, 0, client_width, client_height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_EXSTYLE)));
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  MoveWindow(dialog, (screen_width - width) / 2, (screen_height - height) / 2, width, height, TRUE);
}

INT_PTR CALLBACK ConfirmProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const ConfirmRequest*>(lparam);
      SetWindowTextA(dialog, "Confirm");
      const int icon_size = request->scale.Px(kIconSize);
      HWND icon =
          CreateWindowExA(0, "STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 0, icon_size, icon_size,
                          dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIconId)), nullptr, nullptr);
      SendMessageA(icon, STM_SETICON,
                   reinterpret_cast<WPARAM>(LoadImageA(nullptr, MAKEINTRESOURCEA(kQuestionIcon), IMAGE_ICON,
                                                       icon_size, icon_size, LR_SHARED)),
                   0);
      HWND text = CreateWindowExA(0, "STATIC", request->text.c_str(),
                                  WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 1, 1, dialog,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), nullptr, nullptr);
      HWND yes =
          CreateWindowExA(0, "BUTTON", "&Yes", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 1,
                          1, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDYES)), nullptr, nullptr);
      HWND no =
          CreateWindowExA(0, "BUTTON", "&No", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 1, 1,
                          dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDNO)), nullptr, nullptr);
      for (HWND control : {text, yes, no}) {
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(request->font), TRUE);
      }
      LayOutConfirm(dialog, *request);
      SetFocus(yes);
      return FALSE;  // the focus was set here
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDYES:
          EndDialog(dialog, IDYES);
          return TRUE;
        case IDNO:
          EndDialog(dialog, IDNO);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDNO);
          return TRUE;  // Escape chooses No
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dialog, kConfirmClosedOtherwise);
      return TRUE;
    default:
      return FALSE;
  }
}

int Win32Toolkit::Confirm(const std::string& text) {
  // An empty in-memory dialog template; the controls are made and placed when it opens.
  struct alignas(DWORD) Template {
    DLGTEMPLATE header;
    WORD menu, window_class, title;
  } dialog_template{};
  dialog_template.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
  dialog_template.header.cx = 100;
  dialog_template.header.cy = 50;
  ConfirmRequest request{
      text, scale_.font != nullptr ? scale_.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)),
      scale_};
  const HWND had_focus = GetFocus();
  const INT_PTR result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), &dialog_template.header, window_,
                                                 ConfirmProc, reinterpret_cast<LPARAM>(&request));
  FocusControlOrNext(window_, had_focus);
  return result == IDYES || result == IDNO ? static_cast<int>(result) : kConfirmClosedOtherwise;
}

}  // namespace

std::unique_ptr<Toolkit> CreateNativeToolkit() {
  return std::make_unique<Win32Toolkit>();
}

HWND NativeFormWindow() {
  return g_toolkit != nullptr ? g_toolkit->FormWindow() : nullptr;
}

std::vector<HWND> NativeWindowsOf(const TControl& control) {
  return g_toolkit != nullptr ? g_toolkit->WindowsOf(control) : std::vector<HWND>{};
}

}  // namespace korvane::platform
