#include <cerrno>
#include <cstring>

#include "platform/serial/log_file.h"

namespace korvane::platform {

// Windows gives a new file the access of the folder it is made in; a user's own folders are private to them.
std::FILE* OpenLogForAppending(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) {
    error = std::strerror(errno);
  }
  return file;
}

}  // namespace korvane::platform
