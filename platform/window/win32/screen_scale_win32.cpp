// How many pixels per inch the form's screen has: the form is designed for 96 and scaled by what these say.
#include "platform/window/win32/screen_scale_win32.h"

namespace korvane::platform::win32 {

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDesignDpi;
}

// GetDpiForWindow is looked up at run time so that the program still starts on systems older than it.
int WindowDpi(HWND window) {
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  static const auto get_dpi_for_window = reinterpret_cast<GetDpiForWindowCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  const int dpi = get_dpi_for_window != nullptr ? static_cast<int>(get_dpi_for_window(window)) : 0;
  return dpi > 0 ? dpi : SystemDpi();
}

}  // namespace korvane::platform::win32
