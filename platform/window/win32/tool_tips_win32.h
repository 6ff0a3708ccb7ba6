#pragma once

#include <string>

#include "platform/window/win32/api_win32.h"

namespace korvane::platform::win32 {

// The form's one tool tip window, which shows the tips of all of its controls. `owner` is the form.
HWND CreateToolTipWindow(HWND owner);

// Gives `control` the tool tip `text`; an empty text removes it. Nothing happens without a tool tip window or
// a control.
void SetToolTip(HWND tooltips, HWND owner, HWND control, const std::string& text);

// The tool tip `control` has now, read back from the tool tip window.
std::string ToolTipOf(HWND tooltips, HWND owner, HWND control);

}  // namespace korvane::platform::win32
