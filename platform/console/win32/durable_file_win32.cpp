#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/console/durable_file.h"
#include "platform/win32/system_message.h"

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
  const HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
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
  DWORD written = 0;
  if (!WriteFile(AsHandle(handle_), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size()) {
    error = SystemMessage(GetLastError());
    return false;
  }
  if (!FlushFileBuffers(AsHandle(handle_))) {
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
