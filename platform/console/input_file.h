#pragma once

#include <cstddef>
#include <string>

namespace korvane::platform {

// Reads the whole of `path` into `content` when it is a regular file of at most `largest` bytes. Anything
// else is refused at once, without reading from it or waiting on it: a FIFO or a device ("it is a FIFO, not
// a regular file"), a folder ("it is a folder"), a file larger than `largest` (`too_large` is then true).
// False, with the reason in `reason`, when it is not read.
bool ReadRegularFile(const std::string& path, std::size_t largest, std::string& content, bool& too_large,
                     std::string& reason);

}  // namespace korvane::platform
