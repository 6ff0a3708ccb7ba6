// The peers through which the toolkit-neutral controls and timers change what is on screen: a control's text,
// state, place and tool tips on its windows, a timer's start and stop on a thread timer.
#include "platform/window/win32/peers_win32.h"

#include <algorithm>
#include <cstddef>

#include "platform/window/win32/control_placement_win32.h"
#include "platform/window/win32/keyboard_focus_win32.h"
#include "platform/window/win32/tool_tips_win32.h"

namespace korvane::platform::win32 {

Win32ControlPeer::Win32ControlPeer(NativeControl& native, const ScreenScale& scale, HWND tooltips, HWND owner)
    : native_(native), scale_(scale), tooltips_(tooltips), owner_(owner) {}

void Win32ControlPeer::SetText(const std::string& text) {
  // A label takes its new size first, so that its new text is painted once, whole.
  if (native_.control->Kind() == ControlKind::Label)
    Place(native_, scale_);
  SetWindowTextA(native_.window, text.c_str());
}

void Win32ControlPeer::SetEnabled(bool enabled) {
  const HWND focus = GetFocus();
  const bool had_focus = focus == native_.window ||
                         std::find(native_.items.begin(), native_.items.end(), focus) != native_.items.end();
  EnableWindow(native_.window, enabled);
  for (HWND item : native_.items)
    EnableWindow(item, enabled);
  // A disabled control cannot keep the focus: it goes on in tab order, as Tab would take it, rather
  // than to no control at all.
  if (!enabled && had_focus)
    FocusControlOrNext(GetParent(native_.window), focus);
}

void Win32ControlPeer::SetBounds(int, int, int, int) {
  Place(native_, scale_);
}

void Win32ControlPeer::SetHint(const std::string& text) {
  // A group box lets the pointer through to the form; its items carry the tips that matter.
  if (native_.items.empty())
    SetToolTip(tooltips_, owner_, native_.window, text);
}

void Win32ControlPeer::SetItemHint(int index, const std::string& text) {
  if (index >= 0 && static_cast<std::size_t>(index) < native_.items.size())
    SetToolTip(tooltips_, owner_, native_.items[static_cast<std::size_t>(index)], text);
}

void Win32ControlPeer::SetItemIndex(int index) {
  for (std::size_t i = 0; i < native_.items.size(); ++i) {
    SendMessageA(native_.items[i], BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED,
                 0);
  }
}

Win32TimerPeer::Win32TimerPeer(TTimer& timer, std::map<UINT_PTR, TTimer*>& timers, TIMERPROC on_timer)
    : timer_(timer), timers_(timers), on_timer_(on_timer) {}

Win32TimerPeer::~Win32TimerPeer() {
  Stop();
}

bool Win32TimerPeer::Start(std::uint32_t interval_ms) {
  // Setting a thread timer again with its id restarts its interval from now.
  const UINT_PTR id = SetTimer(nullptr, id_, interval_ms, on_timer_);
  if (id == 0)
    return false;
  if (id != id_) {
    timers_.erase(id_);
    id_ = id;
  }
  timers_[id_] = &timer_;
  return true;
}

void Win32TimerPeer::Stop() {
  if (id_ != 0) {
    KillTimer(nullptr, id_);
    timers_.erase(id_);
    id_ = 0;
  }
}

}  // namespace korvane::platform::win32
