#include "app/form_main.h"
#include "link/wire_trace.h"
#include "platform/window/application.h"
#include "platform/window/native_toolkit.h"
#ifdef _WIN32
#include "platform/window/win32/parent_console_win32.h"
#endif

int main() {
  using korvane::platform::Application;
#ifdef _WIN32
  // Before anything is written: standard error reaches the console korvane.exe was started from.
  korvane::platform::UseConsoleOfStartingProgram();
#endif
  // Before the window opens the port, and kept until the program ends: a trace of the traffic, when asked
  // for.
  const korvane::WireTraceFromEnvironment trace;
  const auto toolkit = korvane::platform::CreateNativeToolkit();
  Application.SetToolkit(toolkit.get());
  Application.Initialize();
  Application.CreateForm(korvane::Form_Main);
  Application.Run();
  Application.Reset();
  return 0;
}
