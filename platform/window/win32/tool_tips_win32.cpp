// The controls' tool tips, kept by the common controls' tool tip window. The window probe reads them back
// from there, so what the tests see is what the user would see.
#include "platform/window/win32/tool_tips_win32.h"

namespace korvane::platform::win32 {

namespace {

// The description of one control's tool tip, as the tool tip window takes it. The size of the oldest form of
// the structure, which every version of the common controls accepts.
TOOLINFOA ToolFor(HWND owner, HWND control) {
  TOOLINFOA tool{};
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  return tool;
}

}  // namespace

HWND CreateToolTipWindow(HWND owner) {
  return CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

void SetToolTip(HWND tooltips, HWND owner, HWND control, const std::string& text) {
  if (tooltips == nullptr || control == nullptr)
    return;
  TOOLINFOA tool = ToolFor(owner, control);
  SendMessageA(tooltips, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  if (text.empty())
    return;
  std::string copy = text;  // the tool tip window keeps its own copy
  tool.lpszText = copy.data();
  SendMessageA(tooltips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

std::string ToolTipOf(HWND tooltips, HWND owner, HWND control) {
  if (tooltips == nullptr || control == nullptr)
    return {};
  char text[1024] = "";
  TOOLINFOA tool = ToolFor(owner, control);
  tool.lpszText = text;
  SendMessageA(tooltips, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
  return text;
}

}  // namespace korvane::platform::win32
