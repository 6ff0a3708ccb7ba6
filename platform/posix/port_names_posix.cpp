#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/serial_system.h"

namespace korvane::platform {

namespace {

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string PathFromEnvironment(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return (value != nullptr && *value != '\0') ? std::string(value) : std::string(fallback);
}

}  // namespace

// The first port is named "Com1" or "\\.\COM1" (any case), the second "Com2" or "\\.\COM2". On Linux each
// stands for the device in KORVANE_COM1 / KORVANE_COM2, or for the first / second on-board serial port.
std::string DevicePathForPortName(const std::string& name) {
  const std::string lowered = Lowered(name);
  if (lowered == "com1" || lowered == "\\\\.\\com1") {
    return PathFromEnvironment("KORVANE_COM1", "/dev/ttyS0");
  }
  if (lowered == "com2" || lowered == "\\\\.\\com2") {
    return PathFromEnvironment("KORVANE_COM2", "/dev/ttyS1");
  }
  return {};
}

}  // namespace korvane::platform
