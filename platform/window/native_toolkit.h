#pragma once

#include <memory>

#include "platform/window/toolkit.h"

namespace korvane::platform {

// The window system of the platform being built for (Qt on Linux, the Win32 API on Windows).
std::unique_ptr<Toolkit> CreateNativeToolkit();

}  // namespace korvane::platform
