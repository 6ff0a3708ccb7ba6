#pragma once

#include <string>
#include <vector>

#include "platform/window/win32/api_win32.h"
#include "platform/window/win32/native_control_win32.h"

namespace korvane::platform::win32 {

// The text a window shows: a label's or button's caption, an edit field's text.
std::string WindowText(HWND window);

// When the environment variable KORVANE_UI_PROBE names a file, writes what the window shows there: one line
// per control, "Name<TAB>text<TAB>enabled<TAB>tool tip" (enabled 1 or 0; a radio group's text and tool tip
// are its chosen item's), replaced whole. `tooltips` is the form's tool tip window, `owner` the form.
void RecordUiProbe(const std::vector<NativeControl>& natives, HWND tooltips, HWND owner) noexcept;

}  // namespace korvane::platform::win32
