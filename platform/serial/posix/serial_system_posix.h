// The Linux serial back end with the folders it consults replaceable, for tests: where lock files go and
// where the system lists its USB devices, and the driver calls the low-latency request goes through. The
// system's own back end (Serial()) uses the defaults.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/serial/posix/low_latency_posix.h"
#include "platform/serial/serial_system.h"

namespace korvane::platform {

struct PosixPortPaths {
  // Lock files go in the first of these that exists as a folder.
  std::vector<std::string> lock_folders = {"/run/lock", "/var/lock"};
  // Where the system lists its USB devices, for the hint about an adapter with no device node.
  std::string usb_devices = "/sys/bus/usb/devices";
};

std::unique_ptr<SerialSystem> MakePosixSerialSystem(PosixPortPaths paths,
                                                    SerialSettingsCalls calls = SystemSerialSettingsCalls());

}  // namespace korvane::platform
