/*
 * Converts paths between the ANSI code page and UTF-16, each way with two calls: the first
 * measures, the second fills a string of that size.
 */
#include <windows.h>

#include "platform/console/win32/wide_path_win32.h"

namespace korvane::platform {

std::wstring WidePath(const std::string& path) {
  // The conversion functions treat a length of zero as an error, so an empty path is answered
  // here.
  if (path.empty()) {
    return {};
  }
  // The length is passed explicitly, so no terminating null is counted: "C:\a" gives 4.
  const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
  return wide;
}

std::string NarrowPath(const std::wstring& path) {
  if (path.empty()) {
    return {};
  }
  const int length = WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), narrow.data(), length, nullptr,
                      nullptr);
  return narrow;
}

}  // namespace korvane::platform
