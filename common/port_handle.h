#pragma once

#include <cstdint>

namespace korvane {

// A port handle as the system hands it out: a file descriptor on Linux, a HANDLE on Windows. Both fit in an
// integer of pointer width, and both systems use -1 for "no handle", so one value serves as the invalid
// handle.
using PlatformHandle = std::intptr_t;
inline constexpr PlatformHandle InvalidHandleValue = -1;

}  // namespace korvane
