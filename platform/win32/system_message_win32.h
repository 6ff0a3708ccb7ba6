#pragma once

#include <string>

namespace korvane::platform {

// The system's text for a Windows error code (GetLastError()), without its closing full stop and line end;
// "system error <code>" when the system has none. `code` is a DWORD.
std::string SystemMessage(unsigned long code);

}  // namespace korvane::platform
