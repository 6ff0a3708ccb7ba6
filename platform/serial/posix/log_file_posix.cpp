#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/serial/log_file.h"

namespace korvane::platform {

std::FILE* OpenLogForAppending(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "a");
  if (file == nullptr) {
    error = std::strerror(errno);
    close(fd);
  }
  return file;
}

}  // namespace korvane::platform
