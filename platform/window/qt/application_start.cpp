#include "platform/window/qt/application_start.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace korvane::platform::qt {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The display Qt tried to open, in words, for the one line the user sees.
std::string DisplayProblem() {
  const std::string platform = Environment("QT_QPA_PLATFORM");
  const std::string x_display = Environment("DISPLAY");
  const std::string wayland_display = Environment("WAYLAND_DISPLAY");
  if (platform.rfind("wayland", 0) == 0) {
    return wayland_display.empty() ? "cannot open a Wayland display: WAYLAND_DISPLAY is not set"
                                   : "cannot open Wayland display " + wayland_display;
  }
  if (!platform.empty() && platform.rfind("xcb", 0) != 0) {
    return "cannot start the window system QT_QPA_PLATFORM=" + platform;
  }
  if (!x_display.empty())
    return "cannot open display " + x_display;
  if (!wayland_display.empty())
    return "cannot open Wayland display " + wayland_display;
  return "cannot open a display: DISPLAY and WAYLAND_DISPLAY are not set";
}

// What Qt logs while the application starts: held back, since a failed start ends in a fatal message that
// replaces them all.
struct HeldMessage {
  QtMsgType type;
  QString text;
};
std::vector<HeldMessage>* held_messages = nullptr;

void HoldWhileStarting(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "korvane: %s\n", DisplayProblem().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (held_messages != nullptr)
    held_messages->push_back({type, text});
}

}  // namespace

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv) {
  std::vector<HeldMessage> held;
  held_messages = &held;
  const QtMessageHandler previous = qInstallMessageHandler(HoldWhileStarting);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  held_messages = nullptr;
  for (const HeldMessage& message : held) {
    // Through the handler that was there before, as if it had been logged now.
    if (previous != nullptr) {
      previous(message.type, QMessageLogContext(), message.text);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(message.text));
    }
  }
  return application;
}

}  // namespace korvane::platform::qt
