#pragma once

#include <cstdio>
#include <string>

namespace korvane::platform {

// Opens the file at `path` for appending, creating it readable and writable by its owner only (it may record
// what the device holds). Only a regular file, or none yet, is taken: a symbolic link (a reparse point on
// Windows) is not followed, and a pipe, a device or a folder is refused without waiting on it. On Linux a
// file that belongs to another user is refused too: whoever made it first would read the traffic. Returns
// nullptr, and the reason in `error` ("not a regular file: a pipe", or the system's), when it is not taken.
std::FILE* OpenLogForAppending(const std::string& path, std::string& error);

}  // namespace korvane::platform
