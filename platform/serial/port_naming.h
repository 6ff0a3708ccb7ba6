#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane::platform {

// A serial port as the system lists it. On Linux: a link under /dev/serial/by-id/ (`name`, the path that
// stays the same across USB sockets) and the device it points to (`device`, /dev/ttyUSB0). On Windows: the
// port's name ("COM4") in both.
struct ListedPort {
  std::string name;
  std::string device;
};

// Which system's port names and rules apply. The rules are the same code on both systems, so each system's
// rules are tested on the other too.
enum class PortConvention { Posix, Windows };

// The convention of the system this program was built for.
PortConvention ThisSystemConvention();

// What one of the window's port items stands for.
struct PortDevice {
  std::string item;   // "COM1" or "COM2"
  std::string path;   // what is opened: "/dev/serial/by-id/usb-...", "/dev/ttyS0", "\\.\COM12"
  std::string shown;  // how it is shown: "/dev/serial/by-id/usb-... (/dev/ttyUSB0)", "COM12"
};

// "COM1 = /dev/serial/by-id/usb-...-port0 (/dev/ttyUSB0)", "COM1 = COM4": for tool tips and messages. A
// device named directly is shown alone: "/dev/ttyUSB0".
std::string DescribePortDevice(const PortDevice& device);

// 0 for "Com1" or "\\.\COM1", 1 for "Com2" or "\\.\COM2" (any case); nothing for any other name.
std::optional<int> PortItemIndex(const std::string& name);

// A device named directly rather than through a port item: on Linux an absolute path ("/dev/ttyUSB0",
// "/dev/serial/by-id/..."), on Windows "COM7", "com12" or "\\.\COM12" (opened in the "\\.\" form). The
// result stands for no item (`item` is empty). Nothing for any other name.
std::optional<PortDevice> DeviceNamedDirectly(PortConvention convention, const std::string& name);

// The rules that turn port item `index` (0 for COM1, 1 for COM2) into a device:
// - `variable` (KORVANE_COM1 / KORVANE_COM2) when it is set and not empty. On Windows "COM7", "com12" and
//   "\\.\COM12" are accepted and opened in the "\\.\" form, which ports above COM9 need.
// - Linux: otherwise the first (second) USB serial adapter of the listing, ttyUSB devices before ttyACM
//   devices and each kind sorted by name; otherwise /dev/ttyS0 (/dev/ttyS1).
// - Windows: otherwise COM1 (COM2) when it is listed; otherwise the lowest (second-lowest) numbered port
//   listed; otherwise COM1 (COM2), which then fails to open as a missing device.
PortDevice MapPortItem(PortConvention convention, int index, const std::optional<std::string>& variable,
                       const std::vector<ListedPort>& listing);

}  // namespace korvane::platform
