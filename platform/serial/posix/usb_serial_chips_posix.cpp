/*
 * Scans a USB device folder for known serial chips that have no tty and words a hint for the user
 * about such a chip. Each device's ids are read from its folder and matched against a fixed table,
 * and only a match has its interface folders searched for a tty and then for a bound driver.
 * Nothing is kept between calls, so each scan shows the folder as it is then. Folders are sorted
 * before use, which makes the chip and driver reported first repeatable.
 */
#include "platform/serial/posix/usb_serial_chips_posix.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

namespace korvane::platform {

namespace {

namespace fs = std::filesystem;

struct Chip {
  // Ids in the table stay in lower case: UsbSerialChipFamily lowers only its arguments, so an
  // entry such as "1A86" would never match.
  const char* vendor;
  const char* product;  // nullptr: every product of the vendor
  const char* family;
};

// A new family here also needs a branch in DriverModule, which answers "pl2303" for any name it
// does not test for.
constexpr Chip kChips[] = {
    {"0403", nullptr, "FTDI"},  {"1a86", "7523", "CH340"},  {"1a86", "7522", "CH340"},
    {"1a86", "5523", "CH341"},  {"10c4", "ea60", "CP210x"}, {"10c4", "ea70", "CP210x"},
    {"10c4", "ea71", "CP210x"}, {"10c4", "ea80", "CP210x"}, {"067b", "2303", "PL2303"},
    {"067b", "23a3", "PL2303"}, {"067b", "23c3", "PL2303"}, {"067b", "23d3", "PL2303"},
};

std::string Lowered(std::string text) {
  for (char& c : text) {
    // std::tolower is undefined for negative values other than EOF, so a char above 127 has to
    // pass through unsigned char first.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// The first line of a small sysfs file, without its newline; empty when it cannot be read.
std::string FirstLine(const fs::path& file) {
  std::string line;
  std::ifstream stream(file);
  std::getline(stream, line);
  return line;
}

// rfind with position 0 tests the start of the name only: "ttyUSB0" and the plain folder "tty"
// count, while "ttyACM0" does not.
bool IsTtyEntry(const std::string& name) {
  return name == "tty" || name.rfind("ttyUSB", 0) == 0;
}

// The interface folders of the USB device in `device` ("1-2:1.0" in the folder "1-2"), by name.
std::vector<fs::path> Interfaces(const fs::path& device) {
  // The colon belongs to the prefix: for "1-2" it accepts "1-2:1.0" but not "1-2.1", a device
  // behind a hub.
  const std::string interface_prefix = device.filename().string() + ":";
  std::vector<fs::path> interfaces;
  std::error_code error;
  for (const auto& interface : fs::directory_iterator(device, error)) {
    if (interface.path().filename().string().rfind(interface_prefix, 0) == 0 &&
        interface.is_directory(error)) {
      interfaces.push_back(interface.path());
    }
  }
  // Directory order is unspecified, and InterfaceDriver stops at the first interface with a
  // driver, so the order has to be fixed here.
  std::sort(interfaces.begin(), interfaces.end());
  return interfaces;
}

// Whether any interface folder of the USB device in `device` holds a tty.
bool HasTty(const fs::path& device) {
  for (const fs::path& interface : Interfaces(device)) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(interface, error)) {
      if (IsTtyEntry(entry.path().filename().string())) {
        return true;
      }
    }
  }
  return false;
}

// The driver bound to the first interface of the device that has one: the name its `driver` link points to.
std::string InterfaceDriver(const fs::path& device) {
  for (const fs::path& interface : Interfaces(device)) {
    std::error_code error;
    // Only the last part of the link's target is used, so a target ending in "drivers/usbfs" gives
    // "usbfs". An interface with no driver link sets `error`, and the next one is tried.
    const fs::path driver = fs::read_symlink(interface / "driver", error);
    if (!error && !driver.filename().empty()) {
      return driver.filename().string();
    }
  }
  return {};
}

// The kernel module that drives each chip family.
std::string DriverModule(const std::string& family) {
  if (family == "FTDI") {
    return "ftdi_sio";
  }
  if (family == "CH340" || family == "CH341") {
    return "ch341";
  }
  if (family == "CP210x") {
    return "cp210x";
  }
  return "pl2303";
}

}  // namespace

std::string UsbSerialChipFamily(const std::string& vendor, const std::string& product) {
  const std::string vendor_id = Lowered(vendor);
  const std::string product_id = Lowered(product);
  for (const Chip& chip : kChips) {
    // The first matching entry wins. "0403" gives "FTDI" whatever the product, while "1A86" with
    // "7523" is lowered and gives "CH340".
    if (vendor_id == chip.vendor && (chip.product == nullptr || product_id == chip.product)) {
      return chip.family;
    }
  }
  return {};
}

std::vector<ChipWithoutTty> UsbSerialChipsWithoutTty(const std::string& usb_devices) {
  std::vector<fs::path> devices;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(usb_devices, error)) {
    // Interface folders ("1-2:1.0") are listed beside the devices; only devices have ids.
    if (entry.path().filename().string().find(':') == std::string::npos) {
      devices.push_back(entry.path());
    }
  }
  // The order is by text, not by number: "1-10" comes before "1-2".
  std::sort(devices.begin(), devices.end());
  std::vector<ChipWithoutTty> chips;
  for (const fs::path& device : devices) {
    const std::string vendor = FirstLine(device / "idVendor");
    const std::string product = FirstLine(device / "idProduct");
    const std::string family = UsbSerialChipFamily(vendor, product);
    // A device whose vendor id cannot be read has an empty one, matches no entry and is dropped
    // here.
    if (!family.empty() && !HasTty(device)) {
      // The values follow the field order of ChipWithoutTty; all are strings, so a swapped pair
      // would still compile. The ids go in as read, not lowered.
      chips.push_back({family, vendor, product, device.filename().string(), InterfaceDriver(device)});
    }
  }
  return chips;
}

std::string UsbSerialChipWithoutTty(const std::string& usb_devices) {
  const std::vector<ChipWithoutTty> chips = UsbSerialChipsWithoutTty(usb_devices);
  return chips.empty() ? std::string() : chips.front().family;
}

std::string NoDeviceHint(const std::string& family) {
  return "a " + family +
         " USB serial adapter is plugged in but has no device: another service may have claimed it "
         "(brltty does this on some distributions); check with journalctl -k and ls /dev/ttyUSB*";
}

// The cases are tested in order, so `brltty_runs` decides even when another driver or none is
// bound. With it false, a CH340 with an empty interface_driver reaches the last return and is told
// to modprobe ch341.
std::string NoDeviceHintFor(const ChipWithoutTty& chip, bool brltty_runs) {
  const std::string start = "a " + chip.family + " USB serial adapter (" + chip.vendor + ":" + chip.product +
                            ", USB device " + chip.usb_device + ") is plugged in but has no device: ";
  if (brltty_runs || chip.interface_driver == "usbfs") {
    const std::string who = brltty_runs
                                ? "brltty has most likely claimed it for a braille display"
                                : "a program has claimed it through usbfs, as brltty does for braille "
                                  "displays";
    return start + who +
           "; sudo systemctl mask brltty-udev.service brltty.service, or remove brltty if no braille display "
           "is used, then plug the adapter in again";
  }
  if (!chip.interface_driver.empty()) {
    return start + "the driver " + chip.interface_driver + " has taken it instead of " +
           DriverModule(chip.family) + "; check with journalctl -k";
  }
  return start + "no driver has taken it; sudo modprobe " + DriverModule(chip.family) +
         ", plug the adapter in again, and check with journalctl -k";
}

}  // namespace korvane::platform
