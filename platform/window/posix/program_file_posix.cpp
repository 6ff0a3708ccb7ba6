/*
 * Finds the running program's path through the Linux link /proc/self/exe.
 */
#include <unistd.h>

#include <string>

#include "platform/window/application.h"

namespace korvane::platform {

std::string ProgramFilePath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink writes no terminating NUL, so the length sets the end; a failure gives "".
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace korvane::platform
