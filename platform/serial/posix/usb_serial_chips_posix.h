// USB serial adapters that are plugged in but have no device node, found in the system's USB device folder
// (/sys/bus/usb/devices): a known USB serial chip none of whose interfaces has a tty. Another service may
// have claimed it before the serial driver could (brltty does this on some distributions).
#pragma once

#include <string>

#include "platform/serial/usb_serial_chip_family.h"

namespace korvane::platform {

// The family of the first USB serial chip (by device folder name) in `usb_devices`, a folder laid out as
// /sys/bus/usb/devices, that has no tty (no ttyUSB* or tty entry) in any of its interface folders; empty when
// there is none, or no such folder.
std::string UsbSerialChipWithoutTty(const std::string& usb_devices);

// What to tell the user about a chip of `family` with no device: "a CH340 USB serial adapter is plugged in
// but has no device: ...".
std::string NoDeviceHint(const std::string& family);

}  // namespace korvane::platform
