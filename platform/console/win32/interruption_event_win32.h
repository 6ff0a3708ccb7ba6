#pragma once

#include <windows.h>

namespace korvane::platform {

// An event that is set once an interruption is noted (a wait on it ends then); made on first use. Null when
// no event could be made.
HANDLE InterruptionEvent();

}  // namespace korvane::platform
