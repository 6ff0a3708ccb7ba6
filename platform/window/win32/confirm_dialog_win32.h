#pragma once

#include <string>

#include "platform/window/win32/api_win32.h"
#include "platform/window/win32/screen_scale_win32.h"

namespace korvane::platform::win32 {

// What the confirmation dialog returns when it is closed without an answer (by its close box).
inline constexpr int kConfirmClosedOtherwise = 2;

// Asks `text` in a modal dialog owned by `owner`, with "&Yes" (the default) and "&No" (also chosen by
// Escape), centred on the screen and laid out at `scale`, in its font (the system's dialog font while there
// is none). Returns IDYES, IDNO or kConfirmClosedOtherwise.
int AskConfirmation(HWND owner, const ScreenScale& scale, const std::string& text);

}  // namespace korvane::platform::win32
