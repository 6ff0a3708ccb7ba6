#pragma once

#include <string>

namespace korvane::platform {

// A path in the program's ANSI code page (as its command line gives it) for the Windows "W" functions, and
// back.
std::wstring WidePath(const std::string& path);
std::string NarrowPath(const std::wstring& path);

}  // namespace korvane::platform
