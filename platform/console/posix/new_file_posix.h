#pragma once

#include <string>

namespace korvane::platform {

// Makes `path` as a new, empty regular file of mode 0600 and returns its descriptor, open for writing; -1
// (errno EEXIST) when anything is at that name already, a symbolic link too, which is never followed: the
// name is taken in the one call that makes it (O_EXCL), never checked first and opened after.
int CreateNewFile(const std::string& path);

}  // namespace korvane::platform
