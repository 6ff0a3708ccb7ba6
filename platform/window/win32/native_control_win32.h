#pragma once

#include <vector>

#include "platform/window/controls.h"
#include "platform/window/win32/api_win32.h"

namespace korvane::platform::win32 {

// One control on screen: its window (or, for a radio group, the group box and its buttons).
struct NativeControl {
  TControl* control = nullptr;
  HWND window = nullptr;
  std::vector<HWND> items;  // radio buttons
};

}  // namespace korvane::platform::win32
