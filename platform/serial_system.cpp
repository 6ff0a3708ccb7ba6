#include "platform/serial_system.h"

namespace korvane::platform {

// Defined by the back end of the system being built for.
SerialSystem& SystemSerialBackEnd();

namespace {
SerialSystem* installed = nullptr;
}

SerialSystem& Serial() {
  return installed != nullptr ? *installed : SystemSerialBackEnd();
}

void InstallSerialSystem(SerialSystem* system) {
  installed = system;
}

}  // namespace korvane::platform
