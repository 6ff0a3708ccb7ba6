#include "app/form_main.h"
#include "platform/ui/application.h"
#include "platform/ui/native_toolkit.h"

int main() {
  using korvane::platform::Application;
  const auto toolkit = korvane::platform::CreateNativeToolkit();
  Application.SetToolkit(toolkit.get());
  Application.Initialize();
  Application.CreateForm(korvane::Form_Main);
  Application.Run();
  Application.Reset();
  return 0;
}
