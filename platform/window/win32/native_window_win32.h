#pragma once

#include <windows.h>

#include <vector>

#include "platform/window/controls.h"

namespace korvane::platform {

// The native windows of the form that the Win32 back end has realized, for tests that measure what is on
// screen: the form's own window, and the windows that show one control (a radio group: its box, then its
// buttons). nullptr and empty while no form is realized.
HWND NativeFormWindow();
std::vector<HWND> NativeWindowsOf(const TControl& control);

}  // namespace korvane::platform
