#include "app/form_main.h"
#include "link/wire_trace.h"
#include "platform/window/application.h"
#include "platform/window/native_toolkit.h"

int main() {
  using korvane::platform::Application;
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
