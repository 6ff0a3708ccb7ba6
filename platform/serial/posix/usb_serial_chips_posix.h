// USB serial adapters that are plugged in but have no device node, found in the system's USB device folder
// (/sys/bus/usb/devices): a known USB serial chip none of whose interfaces has a tty. Another service may
// have claimed it before the serial driver could (brltty does this on some distributions).
#pragma once

#include <string>
#include <vector>

namespace korvane::platform {

// The chip family of a USB device by its vendor and product ids, as four hex digits in either case ("0403",
// "7523"): "FTDI", "CH340", "CH341", "CP210x" or "PL2303"; empty for any other device.
std::string UsbSerialChipFamily(const std::string& vendor, const std::string& product);

// A known USB serial chip plugged in with no tty.
struct ChipWithoutTty {
  std::string family;      // "CH340"
  std::string vendor;      // as the device gives it: "1a86"
  std::string product;     // "7523"
  std::string usb_device;  // the device's folder name: "1-1.2"
  // The driver bound to one of its interfaces instead of a serial driver ("usbfs" when a program claimed it
  // through the USB file system, as brltty does); empty when none is bound.
  std::string interface_driver;
};

// Every USB serial chip (by device folder name) in `usb_devices`, a folder laid out as /sys/bus/usb/devices,
// that has no tty (no ttyUSB* or tty entry) in any of its interface folders; empty when there is none, or no
// such folder.
std::vector<ChipWithoutTty> UsbSerialChipsWithoutTty(const std::string& usb_devices);

// The family of the first of UsbSerialChipsWithoutTty; empty when there is none.
std::string UsbSerialChipWithoutTty(const std::string& usb_devices);

// What to tell the user about a chip of `family` with no device: "a CH340 USB serial adapter is plugged in
// but has no device: ...".
std::string NoDeviceHint(const std::string& family);

// What to tell the user about `chip`, with the remedy, told apart by what holds it: brltty (when
// `brltty_runs`, or a program through usbfs), another driver, or no driver at all.
std::string NoDeviceHintFor(const ChipWithoutTty& chip, bool brltty_runs);

}  // namespace korvane::platform
