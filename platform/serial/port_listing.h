#pragma once

#include <string>
#include <vector>

#include "platform/serial/port_naming.h"

namespace korvane::platform {

// Where the system lists its serial ports: the folder /dev/serial/by-id on Linux, the registry key
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM on Windows.
extern const char* const SystemPortListing;

// The serial ports listed at `location` (a folder, or a registry key written with its root's full name):
// read only, nothing listed is opened. Empty when the location does not exist. Tests pass a location of
// their own.
std::vector<ListedPort> ListSerialPortsIn(const std::string& location);

}  // namespace korvane::platform
