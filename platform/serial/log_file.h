#pragma once

#include <cstdio>
#include <string>

namespace korvane::platform {

// Opens the file at `path` for appending, creating it readable and writable by its owner only (it may record
// what the device holds). Returns nullptr, and the system's reason in `error`, when it cannot be written.
std::FILE* OpenLogForAppending(const std::string& path, std::string& error);

}  // namespace korvane::platform
