/*
 * Asks Windows for the running executable's own path.
 */
#include <windows.h>

#include <string>

#include "platform/window/application.h"

namespace korvane::platform {

std::string ProgramFilePath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A failed call leaves length 0, giving an empty string.
  return std::string(path, length);
}

}  // namespace korvane::platform
