#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/console/durable_file.h"
#include "platform/win32/system_message_win32.h"

namespace korvane::platform {

namespace {

HANDLE AsHandle(long long handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

bool MakeFolders(const std::string& folder, std::string& error) {
  std::size_t position = folder.find_first_of("\\/", 3);  // past a drive's "C:\"
  while (true) {
    const std::string part = folder.substr(0, position);
    if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      error = part + ": " + SystemMessage(GetLastError());
      return false;
    }
    if (position == std::string::npos) {
      return true;
    }
    position = folder.find_first_of("\\/", position + 1);
  }
}

// Holds LockFileEx's exclusive lock on the whole file while it lives: other programs appending through
// DurableAppendFile wait for it, so their lines and this one never interleave.
class AppendLock {
 public:
  explicit AppendLock(HANDLE file) : file_(file) {
    OVERLAPPED from_start{};
    held_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from_start) != 0;
  }
  ~AppendLock() {
    if (held_) {
      OVERLAPPED from_start{};
      (void)UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &from_start);
    }
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;
  bool held() const { return held_; }

 private:
  HANDLE file_;
  bool held_ = false;
};

// Whether the file's last byte is a newline (or the file is empty): otherwise its last line was torn, by a
// crash in the middle of a write, and the next line must start on a line of its own.
bool EndsALine(HANDLE file, std::string& error) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    error = SystemMessage(GetLastError());
    return false;
  }
  if (size.QuadPart == 0) {
    return true;
  }
  OVERLAPPED at_last{};
  const unsigned long long last_offset = static_cast<unsigned long long>(size.QuadPart) - 1;
  at_last.Offset = static_cast<DWORD>(last_offset & 0xFFFFFFFFu);
  at_last.OffsetHigh = static_cast<DWORD>(last_offset >> 32);
  char last = '\n';
  DWORD read = 0;
  if (!ReadFile(file, &last, 1, &read, &at_last) || read != 1) {
    error = SystemMessage(GetLastError());
    return false;
  }
  return last == '\n';
}

}  // namespace

DurableAppendFile::~DurableAppendFile() {
  if (handle_ != -1) {
    CloseHandle(AsHandle(handle_));
  }
}

bool DurableAppendFile::Open(const std::string& path, std::string& error) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos && slash > 2 && !MakeFolders(path.substr(0, slash), error)) {
    return false;
  }
  const HANDLE file =
      CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = path + ": " + SystemMessage(GetLastError());
    return false;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    error = path + ": not a regular file";
    return false;
  }
  handle_ = static_cast<long long>(reinterpret_cast<std::intptr_t>(file));
  return true;
}

bool DurableAppendFile::Append(const std::string& text, std::string& error) {
  const HANDLE file = AsHandle(handle_);
  const AppendLock lock(file);
  if (!lock.held()) {
    error = "cannot be locked: " + SystemMessage(GetLastError());
    return false;
  }
  error.clear();
  const bool line_ended = EndsALine(file, error);
  if (!error.empty()) {
    return false;
  }
  // One write of the whole line, so that nothing of another program's line can come between its parts.
  const std::string line = line_ended ? text : "\n" + text;
  DWORD written = 0;
  if (!WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
      written != line.size()) {
    error = SystemMessage(GetLastError());
    return false;
  }
  if (!FlushFileBuffers(file)) {
    error = SystemMessage(GetLastError());
    return false;
  }
  return true;
}

std::string UserStateFolder() {
  if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && local[0] != '\0') {
    return local;
  }
  return {};
}

char PathSeparator() {
  return '\\';
}

}  // namespace korvane::platform
