// The floor for the window benchmark under Wine: the least a Win32 program does to show a window. One static
// text in a top-level window; once shown, the file KORVANE_UI_PROBE names is written, as korvane.exe writes
// it, so that the benchmark times both programs alike. Built with the benchmark only, never installed.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr char kClassName[] = "KorvaneBareWindow";
// The size of korvane.exe's window at 96 DPI.
constexpr int kWidth = 146;
constexpr int kHeight = 314;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void WriteProbe(HWND label) {
  const char* probe = std::getenv("KORVANE_UI_PROBE");
  if (probe == nullptr || *probe == '\0')
    return;
  char text[64] = {};
  GetWindowTextA(label, text, sizeof text);
  // Written beside and moved over, so that a reader never sees half of it.
  const std::string partial = std::string(probe) + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << "Label\t" << text << "\t1\t\n";
  }
  MoveFileExA(partial.c_str(), probe, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kClassName;
  RegisterClassExA(&window_class);
  HWND window = CreateWindowExA(0, kClassName, "Bare", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                kWidth, kHeight, nullptr, nullptr, instance, nullptr);
  HWND label = CreateWindowExA(0, "STATIC", "Status: OK", WS_CHILD | WS_VISIBLE, 8, 8, 100, 16, window,
                               nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  WriteProbe(label);
  MSG message{};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
