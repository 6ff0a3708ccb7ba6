// The window probe: tests that drive the real window read what it shows from a file instead of from the
// screen. The toolkit writes it after every event our code handled.
#include "platform/window/win32/ui_probe_win32.h"

#include <cstddef>
#include <cstdlib>
#include <fstream>

#include "platform/window/win32/tool_tips_win32.h"

namespace korvane::platform::win32 {

namespace {

std::string ShownText(const NativeControl& native) {
  if (native.items.empty())
    return WindowText(native.window);
  for (HWND item : native.items) {
    if (SendMessageA(item, BM_GETCHECK, 0, 0) == BST_CHECKED)
      return WindowText(item);
  }
  return {};
}

// On one line of the probe: tabs and line breaks become spaces.
std::string ShownToolTip(const NativeControl& native, HWND tooltips, HWND owner) {
  HWND shown = native.window;
  for (HWND item : native.items) {
    if (SendMessageA(item, BM_GETCHECK, 0, 0) == BST_CHECKED)
      shown = item;
  }
  std::string tip = ToolTipOf(tooltips, owner, shown);
  for (char& c : tip) {
    if (c == '\t' || c == '\n' || c == '\r')
      c = ' ';
  }
  return tip;
}

}  // namespace

std::string WindowText(HWND window) {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Written to a file beside it and then moved over it, so that a reader never sees half of it.
void RecordUiProbe(const std::vector<NativeControl>& natives, HWND tooltips, HWND owner) noexcept {
  const char* path = std::getenv("KORVANE_UI_PROBE");
  if (path == nullptr || *path == '\0')
    return;
  try {
    const std::string partial = std::string(path) + ".partial";
    {
      std::ofstream out(partial, std::ios::trunc);
      for (const auto& native : natives) {
        out << native.control->Name() << '\t' << ShownText(native) << '\t'
            << (IsWindowEnabled(native.window) ? 1 : 0) << '\t' << ShownToolTip(native, tooltips, owner)
            << '\n';
      }
    }
    MoveFileExA(partial.c_str(), path, MOVEFILE_REPLACE_EXISTING);
  } catch (...) {
  }
}

}  // namespace korvane::platform::win32
