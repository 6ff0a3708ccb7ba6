/*
 * Holds the switch between the system's serial back end and an installed one, and the steps that
 * turn a port name into a device to open. A name is tried first as a port item, then as a device
 * named directly, and the outcome is noted in the caller's PortOpening.
 */
#include "platform/serial/serial_system.h"

#include <cstdlib>

namespace korvane::platform {

// Defined by the back end of the system being built for.
SerialSystem& SystemSerialBackEnd();

namespace {
// Not owned: nothing here deletes it, so an installed object must outlive its use through
// Serial().
SerialSystem* installed = nullptr;
}

SerialSystem& Serial() {
  return installed != nullptr ? *installed : SystemSerialBackEnd();
}

void InstallSerialSystem(SerialSystem* system) {
  installed = system;
}

std::optional<std::string> PortItemVariable(int index) {
  // Any index other than 0 reads KORVANE_COM2. A variable set to nothing gives an empty string,
  // not nullopt.
  const char* value = std::getenv(index == 0 ? "KORVANE_COM1" : "KORVANE_COM2");
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<PortDevice> DeviceForPortName(const std::string& name, const std::vector<ListedPort>& listing) {
  const std::optional<int> index = PortItemIndex(name);
  if (!index) {
    return std::nullopt;
  }
  return MapPortItem(ThisSystemConvention(), *index, PortItemVariable(*index), listing);
}

std::optional<PortDevice> ChooseDeviceToOpen(const std::string& name, const std::vector<ListedPort>& listing,
                                             PortOpening& opening) {
  std::optional<PortDevice> device = DeviceForPortName(name, listing);
  if (!device) {
    device = DeviceNamedDirectly(ThisSystemConvention(), name);
  }
  // The path must begin with a slash: "/dev/ttyUSB0" passes, "ttyUSB0" and an empty path are
  // refused. The refused device is still recorded, so the result can show what was tried.
  if (device && ThisSystemConvention() == PortConvention::Posix && device->path.rfind('/', 0) != 0) {
    // A relative name would be opened in whatever folder the program was started from.
    opening.device = *device;
    opening.failure = OpenFailure::NotADevicePath;
    return std::nullopt;
  }
  if (device) {
    opening.device = *device;
  } else {
    opening.device.shown = name;
  }
  return device;
}

}  // namespace korvane::platform
