#pragma once

#include "platform/window/win32/api_win32.h"

namespace korvane::platform::win32 {

// The design's positions, sizes and font are for 96 pixels per inch; on a screen with more, they are scaled
// by the screen's DPI.
inline constexpr int kDesignDpi = 96;

// The screen the form is on: its pixels per inch, and the form's font made for them.
struct ScreenScale {
  int dpi = kDesignDpi;
  HFONT font = nullptr;
  // A length of the design (96 pixels per inch) in this screen's pixels.
  int Px(int design) const { return MulDiv(design, dpi, kDesignDpi); }
};

// The DPI of the screen as a whole, as the system gives it to every window that does not ask per monitor.
int SystemDpi();

// The DPI of the monitor a window is on, where the system has one per monitor (Windows 10 1607 and later);
// the system's DPI elsewhere.
int WindowDpi(HWND window);

}  // namespace korvane::platform::win32
