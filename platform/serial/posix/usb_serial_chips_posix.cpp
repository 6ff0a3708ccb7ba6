#include "platform/serial/posix/usb_serial_chips_posix.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace korvane::platform {

namespace {

namespace fs = std::filesystem;

// The first line of a small sysfs file, without its newline; empty when it cannot be read.
std::string FirstLine(const fs::path& file) {
  std::string line;
  std::ifstream stream(file);
  std::getline(stream, line);
  return line;
}

bool IsTtyEntry(const std::string& name) {
  return name == "tty" || name.rfind("ttyUSB", 0) == 0;
}

// Whether any interface folder of the USB device in `device` ("1-2:1.0" in the folder "1-2") holds a tty.
bool HasTty(const fs::path& device) {
  const std::string interface_prefix = device.filename().string() + ":";
  std::error_code error;
  for (const auto& interface : fs::directory_iterator(device, error)) {
    if (interface.path().filename().string().rfind(interface_prefix, 0) != 0 ||
        !interface.is_directory(error)) {
      continue;
    }
    std::error_code inner_error;
    for (const auto& entry : fs::directory_iterator(interface.path(), inner_error)) {
      if (IsTtyEntry(entry.path().filename().string())) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string UsbSerialChipWithoutTty(const std::string& usb_devices) {
  std::vector<fs::path> devices;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(usb_devices, error)) {
    // Interface folders ("1-2:1.0") are listed beside the devices; only devices have ids.
    if (entry.path().filename().string().find(':') == std::string::npos) {
      devices.push_back(entry.path());
    }
  }
  std::sort(devices.begin(), devices.end());
  for (const fs::path& device : devices) {
    const std::string family =
        UsbSerialChipFamily(FirstLine(device / "idVendor"), FirstLine(device / "idProduct"));
    if (!family.empty() && !HasTty(device)) {
      return family;
    }
  }
  return {};
}

std::string NoDeviceHint(const std::string& family) {
  return "a " + family +
         " USB serial adapter is plugged in but has no device: another service may have claimed it "
         "(brltty does this on some distributions); check with journalctl -k and ls /dev/ttyUSB*";
}

}  // namespace korvane::platform
