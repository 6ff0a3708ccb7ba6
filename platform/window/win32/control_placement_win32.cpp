// Where each control goes on the form, and how big it is. The controls are made with no size and placed here,
// at first and again whenever their design bounds, a label's text or the screen's DPI change.
#include "platform/window/win32/control_placement_win32.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace korvane::platform::win32 {

namespace {

// Where a radio group's buttons sit inside it, in design pixels.
constexpr int kRadioMargin = 8;
constexpr int kRadioTop = 16;
constexpr int kRadioHeight = 17;

SIZE TextExtent(HWND window, HFONT font, const std::string& text) {
  HDC dc = GetDC(window);
  HGDIOBJ previous = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return size;
}

// A child window's rectangle in its parent's client area.
RECT RectInParent(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

RECT CoveredBy(const NativeControl& native) {
  RECT covered = RectInParent(native.window);
  for (HWND item : native.items) {
    const RECT item_rect = RectInParent(item);
    UnionRect(&covered, &covered, &item_rect);
  }
  return covered;
}

void MoveChild(HWND window, int left, int top, int width, int height) {
  SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

}  // namespace

// The repaint covers the old place as well as the new, so a label that grows or shrinks leaves neither a
// blank hole nor a piece of its old text.
void Place(const NativeControl& native, const ScreenScale& scale) {
  const TControl& control = *native.control;
  RECT repaint = CoveredBy(native);
  int width = scale.Px(control.Width()), height = scale.Px(control.Height());
  if (control.Kind() == ControlKind::Label) {
    const SIZE text = TextExtent(native.window, scale.font, control.Caption());
    width = text.cx;
    height = std::max(height, static_cast<int>(text.cy));
  }
  MoveChild(native.window, scale.Px(control.Left()), scale.Px(control.Top()), width, height);
  if (!native.items.empty()) {
    // The group's buttons in columns below its caption.
    const auto& group = static_cast<const TRadioGroup&>(control);
    const int columns = std::max(group.Columns, 1);
    const int column_width = (scale.Px(group.Width()) - 2 * scale.Px(kRadioMargin)) / columns;
    for (std::size_t i = 0; i < native.items.size(); ++i) {
      const int column = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
      MoveChild(native.items[i], scale.Px(group.Left() + kRadioMargin) + column * column_width,
                scale.Px(group.Top() + kRadioTop + row * kRadioHeight), column_width, scale.Px(kRadioHeight));
    }
  }
  const RECT now = CoveredBy(native);
  UnionRect(&repaint, &repaint, &now);
  RedrawWindow(GetParent(native.window), &repaint, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace korvane::platform::win32
