/*
 * Resolves a port's path to its device node and has a stable name chosen from the listed ports.
 */
#include <limits.h>
#include <stdlib.h>

#include <cstdlib>

#include "platform/serial/port_identity.h"
#include "platform/serial/port_listing.h"

namespace korvane::platform {

PortIdentity IdentifyPort(const PortDevice& device) {
  char resolved[PATH_MAX];
  // A path that does not resolve is kept as given.
  const std::string node = realpath(device.path.c_str(), resolved) != nullptr ? resolved : device.path;
  const char* folder = std::getenv("KORVANE_SERIAL_BY_ID_DIR");
  // An empty variable counts as unset.
  const std::string listing = folder != nullptr && folder[0] != '\0' ? folder : SystemPortListing;
  return {StableNameAmong(device.path, node, ListSerialPortsIn(listing)), node};
}

}  // namespace korvane::platform
