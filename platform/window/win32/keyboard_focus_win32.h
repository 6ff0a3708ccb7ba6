#pragma once

#include <vector>

#include "platform/window/win32/api_win32.h"
#include "platform/window/win32/native_control_win32.h"

namespace korvane::platform::win32 {

// Puts the focusable windows of the form's controls in the design's tab order, a radio group's buttons one
// after the other, so that Tab follows it.
void ApplyTabOrder(const std::vector<NativeControl>& natives);

// As a dialog does, the window starts with the focus on the first control in tab order (a radio group: its
// first button).
void FocusFirstControl(const std::vector<NativeControl>& natives);

// Gives the keyboard focus to a control of the form, or, when it has been disabled meanwhile, to the next
// one in tab order that can take it. Nothing happens when `control` is not one of the form's.
void FocusControlOrNext(HWND form, HWND control);

}  // namespace korvane::platform::win32
