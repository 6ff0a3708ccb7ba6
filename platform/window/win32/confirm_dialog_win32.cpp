// The Yes/No confirmation dialog. The system's Yes/No message box ignores Escape and has no close box, but
// ours answers No to Escape and tells a close apart from both answers; so it is built here, in memory from an
// empty template, and laid out at the form's scale and in its font.
#include "platform/window/win32/confirm_dialog_win32.h"

#include <algorithm>

namespace korvane::platform::win32 {

namespace {

constexpr int kTextId = 200;
constexpr int kIconId = 201;
// In design pixels.
constexpr int kDialogMargin = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;
constexpr int kIconSize = 32;
constexpr WORD kQuestionIcon = 32514;  // the system's question mark, IDI_QUESTION

struct ConfirmRequest {
  std::string text;
  HFONT font;
  ScreenScale scale;
};

// Lays the dialog out in pixels once it exists: the text wrapped to half the screen's width, the icon on its
// left, Yes and No centred below, the whole dialog centred on the screen.
void LayOutConfirm(HWND dialog, const ConfirmRequest& request) {
  const ScreenScale& scale = request.scale;
  const int margin = scale.Px(kDialogMargin), icon_size = scale.Px(kIconSize);
  const int button_width = scale.Px(kButtonWidth), button_height = scale.Px(kButtonHeight);
  const int button_gap = scale.Px(kButtonGap);
  const int screen_width = GetSystemMetrics(SM_CXSCREEN), screen_height = GetSystemMetrics(SM_CYSCREEN);
  const int text_width_limit = screen_width / 2 - 3 * margin - icon_size;
  HDC dc = GetDC(dialog);
  HGDIOBJ previous = SelectObject(dc, request.font);
  RECT text_rect{0, 0, text_width_limit, 0};
  DrawTextA(dc, request.text.c_str(), -1, &text_rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, previous);
  ReleaseDC(dialog, dc);
  const int text_width = text_rect.right, text_height = text_rect.bottom;

  const int content_width = std::max(icon_size + margin + text_width, 2 * button_width + button_gap);
  const int content_height = std::max(icon_size, text_height);
  const int client_width = content_width + 2 * margin;
  const int client_height = content_height + button_height + 3 * margin;

  MoveWindow(GetDlgItem(dialog, kIconId), margin, margin, icon_size, icon_size, FALSE);
  MoveWindow(GetDlgItem(dialog, kTextId), 2 * margin + icon_size, margin, text_width, text_height, FALSE);
  const int buttons_left = (client_width - 2 * button_width - button_gap) / 2;
  const int buttons_top = content_height + 2 * margin;
  MoveWindow(GetDlgItem(dialog, IDYES), buttons_left, buttons_top, button_width, button_height, FALSE);
  MoveWindow(GetDlgItem(dialog, IDNO), buttons_left + button_width + button_gap, buttons_top, button_width,
             button_height, FALSE);

  RECT frame{0, 0, client_width, client_height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_EXSTYLE)));
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  MoveWindow(dialog, (screen_width - width) / 2, (screen_height - height) / 2, width, height, TRUE);
}

INT_PTR CALLBACK ConfirmProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const ConfirmRequest*>(lparam);
      SetWindowTextA(dialog, "Confirm");
      const int icon_size = request->scale.Px(kIconSize);
      HWND icon =
          CreateWindowExA(0, "STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 0, icon_size, icon_size,
                          dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIconId)), nullptr, nullptr);
      SendMessageA(icon, STM_SETICON,
                   reinterpret_cast<WPARAM>(LoadImageA(nullptr, MAKEINTRESOURCEA(kQuestionIcon), IMAGE_ICON,
                                                       icon_size, icon_size, LR_SHARED)),
                   0);
      HWND text = CreateWindowExA(0, "STATIC", request->text.c_str(),
                                  WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 1, 1, dialog,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), nullptr, nullptr);
      HWND yes =
          CreateWindowExA(0, "BUTTON", "&Yes", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 1,
                          1, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDYES)), nullptr, nullptr);
      HWND no =
          CreateWindowExA(0, "BUTTON", "&No", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 1, 1,
                          dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDNO)), nullptr, nullptr);
      for (HWND control : {text, yes, no}) {
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(request->font), TRUE);
      }
      LayOutConfirm(dialog, *request);
      SetFocus(yes);
      return FALSE;  // the focus was set here
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDYES:
          EndDialog(dialog, IDYES);
          return TRUE;
        case IDNO:
          EndDialog(dialog, IDNO);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDNO);
          return TRUE;  // Escape chooses No
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dialog, kConfirmClosedOtherwise);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int AskConfirmation(HWND owner, const ScreenScale& scale, const std::string& text) {
  // An empty in-memory dialog template; the controls are made and placed when it opens.
  struct alignas(DWORD) Template {
    DLGTEMPLATE header;
    WORD menu, window_class, title;
  } dialog_template{};
  dialog_template.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
  dialog_template.header.cx = 100;
  dialog_template.header.cy = 50;
  ConfirmRequest request{
      text, scale.font != nullptr ? scale.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), scale};
  const INT_PTR result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), &dialog_template.header, owner,
                                                 ConfirmProc, reinterpret_cast<LPARAM>(&request));
  return result == IDYES || result == IDNO ? static_cast<int>(result) : kConfirmClosedOtherwise;
}

}  // namespace korvane::platform::win32
