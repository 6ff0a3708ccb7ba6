#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/serial/log_file.h"
#include "platform/win32/system_message_win32.h"

namespace korvane::platform {

namespace {

// Why `path` names a device, not a file ("COM1", "NUL", "con.log", "\\.\pipe\x", "\\?\PhysicalDrive0"), or
// nothing when it names a file. A device is not opened at all: opening a port acts on it.
std::string WhyADevice(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) {
    return {};  // the open says what is wrong with it
  }
  const std::string name(full, length);
  if (name.rfind("\\\\.\\", 0) == 0) {
    return _strnicmp(name.c_str() + 4, "pipe\\", 5) == 0 ? "not a regular file: a pipe"
                                                         : "not a regular file: a device";
  }
  // "\\?\" stands before a long path ("\\?\C:\...", "\\?\UNC\server\...") as well as before a device.
  if (name.rfind("\\\\?\\", 0) == 0) {
    const std::string rest = name.substr(4);
    const bool drive = rest.size() >= 3 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
                       rest[1] == ':' && rest[2] == '\\';
    if (!drive && _strnicmp(rest.c_str(), "UNC\\", 4) != 0) {
      return "not a regular file: a device";
    }
  }
  return {};
}

// Why the open `file` is no regular file; empty when it is one.
std::string WhyNotRegular(HANDLE file) {
  const DWORD type = GetFileType(file);
  if (type != FILE_TYPE_DISK) {
    return type == FILE_TYPE_PIPE   ? "not a regular file: a pipe"
           : type == FILE_TYPE_CHAR ? "not a regular file: a device"
                                    : "not a regular file";
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) {
    return "not a regular file";
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return "not a regular file: a symbolic link";
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "not a regular file: a folder";
  }
  return {};
}

}  // namespace

// Windows gives a new file the access of the folder it is made in; a user's own folders are private to them.
std::FILE* OpenLogForAppending(const std::string& path, std::string& error) {
  if (const std::string why = WhyADevice(path); !why.empty()) {
    error = why;
    return nullptr;
  }
  // A reparse point (a symbolic link, a junction) is opened itself, never what it points to.
  const HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A folder is refused with access denied when it is opened as a file.
    error = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                ? "not a regular file: a folder"
                : SystemMessage(code);
    return nullptr;
  }
  if (const std::string why = WhyNotRegular(file); !why.empty()) {
    error = why;
    CloseHandle(file);
    return nullptr;
  }
  const int descriptor =
      _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_APPEND | _O_TEXT);
  if (descriptor < 0) {
    error = "no file descriptor for it";
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(descriptor, "a");
  if (stream == nullptr) {
    error = "no stream for it";
    _close(descriptor);  // closes the handle too
  }
  return stream;
}

}  // namespace korvane::platform
