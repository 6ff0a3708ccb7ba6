#pragma once

#include "platform/window/win32/native_control_win32.h"
#include "platform/window/win32/screen_scale_win32.h"

namespace korvane::platform::win32 {

// Puts a control where the design has it, at the screen's scale; a label takes the size of its text, a radio
// group's buttons go in columns below its caption. The form then repaints whole what the control covered
// before and what it covers now.
void Place(const NativeControl& native, const ScreenScale& scale);

}  // namespace korvane::platform::win32
