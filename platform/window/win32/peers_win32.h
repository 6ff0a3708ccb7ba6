#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/window/controls.h"
#include "platform/window/toolkit.h"
#include "platform/window/win32/api_win32.h"
#include "platform/window/win32/native_control_win32.h"
#include "platform/window/win32/screen_scale_win32.h"

namespace korvane::platform::win32 {

// Carries a control's changes to its windows. `native` and `scale` belong to the toolkit and outlive the
// peer; `tooltips` is the form's tool tip window, `owner` the form.
class Win32ControlPeer final : public ControlPeer {
 public:
  Win32ControlPeer(NativeControl& native, const ScreenScale& scale, HWND tooltips, HWND owner);

  void SetText(const std::string& text) override;
  void SetEnabled(bool enabled) override;
  void SetBounds(int, int, int, int) override;
  void SetHint(const std::string& text) override;
  void SetItemHint(int index, const std::string& text) override;
  void SetItemIndex(int index) override;

 private:
  NativeControl& native_;
  const ScreenScale& scale_;
  HWND tooltips_;
  HWND owner_;
};

// A timer as a thread timer of the window thread. While it runs, `timers` maps its id to `timer`, so that
// `on_timer`, which the system calls with the id, finds the timer to fire.
class Win32TimerPeer final : public TimerPeer {
 public:
  Win32TimerPeer(TTimer& timer, std::map<UINT_PTR, TTimer*>& timers, TIMERPROC on_timer);
  ~Win32TimerPeer() override;

  bool Start(std::uint32_t interval_ms) override;
  void Stop() override;

 private:
  TTimer& timer_;
  std::map<UINT_PTR, TTimer*>& timers_;
  TIMERPROC on_timer_;
  UINT_PTR id_ = 0;
};

}  // namespace korvane::platform::win32
