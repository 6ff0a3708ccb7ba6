/*
 * Reads a whole disk file into a string, up to a size the caller sets, and turns each refusal into
 * a short reason for a message. The path is first checked for a folder, then opened, and the open
 * handle is checked for a disk file before the blocks are read until the end.
 */
#include <windows.h>

#include "platform/console/input_file.h"
#include "platform/console/win32/wide_path_win32.h"
#include "platform/win32/system_message_win32.h"

namespace korvane::platform {

bool ReadRegularFile(const std::string& path, std::size_t largest, std::string& content, bool& too_large,
                     std::string& reason) {
  too_large = false;
  content.clear();
  const std::wstring wide = WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // CreateFileW, called as below, refuses a folder with an access error, which would hide the real
  // cause. When the attributes can't be had, the open below finds the reason.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = "it is a folder";
    return false;
  }
  // Opening a pipe or a device does not wait; its kind is looked at before anything is read.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    reason =
        code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? "no such file" : SystemMessage(code);
    return false;
  }
  const DWORD type = GetFileType(file);
  if (type != FILE_TYPE_DISK) {
    reason = type == FILE_TYPE_PIPE   ? "it is a pipe, not a regular file"
             : type == FILE_TYPE_CHAR ? "it is a character device, not a regular file"
                                      : "it is not a regular file";
    CloseHandle(file);
    return false;
  }
  char buffer[16384];
  while (true) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      reason = SystemMessage(GetLastError());
      CloseHandle(file);
      return false;
    }
    if (got == 0) {
      break;
    }
    content.append(buffer, got);
    // Checked after the append: a file of exactly `largest` bytes passes, and a refused one leaves
    // in `content` what was read so far.
    if (content.size() > largest) {
      too_large = true;
      reason = "it holds more than " + std::to_string(largest) + " bytes";
      CloseHandle(file);
      return false;
    }
  }
  CloseHandle(file);
  return true;
}

}  // namespace korvane::platform
