// Where the keyboard focus goes on the form. The form is an ordinary window, not a dialog box, so what a
// dialog box would do for the focus by itself (tab order, the first control focused, the focus passed on
// from a control just disabled or given back after a message box) is done here.
#include "platform/window/win32/keyboard_focus_win32.h"

#include <map>

namespace korvane::platform::win32 {

// The dialog manager follows the windows' z-order, so the tab order is made a z-order.
void ApplyTabOrder(const std::vector<NativeControl>& natives) {
  std::map<int, const NativeControl*> ordered;
  for (const auto& native : natives) {
    if (native.control->TabOrder >= 0)
      ordered[native.control->TabOrder] = &native;
  }
  HWND previous = HWND_TOP;
  for (const auto& [order, native] : ordered) {
    std::vector<HWND> focusable = native->items;
    if (focusable.empty())
      focusable.push_back(native->window);
    for (HWND window : focusable) {
      SetWindowPos(window, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      previous = window;
    }
  }
}

void FocusFirstControl(const std::vector<NativeControl>& natives) {
  const NativeControl* first = nullptr;
  for (const auto& native : natives) {
    if (native.control->TabOrder >= 0 &&
        (first == nullptr || native.control->TabOrder < first->control->TabOrder)) {
      first = &native;
    }
  }
  if (first != nullptr)
    SetFocus(first->items.empty() ? first->window : first->items.front());
}

void FocusControlOrNext(HWND form, HWND control) {
  if (form == nullptr || control == nullptr || !IsChild(form, control))
    return;
  if (!IsWindowEnabled(control))
    control = GetNextDlgTabItem(form, control, FALSE);
  if (control != nullptr && IsWindowEnabled(control))
    SetFocus(control);
}

}  // namespace korvane::platform::win32
