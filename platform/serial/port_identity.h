#pragma once

#include <string>
#include <vector>

#include "platform/serial/port_naming.h"

namespace korvane::platform {

// A device by two names: `stable`, which stays the same when the adapter is plugged in again or into another
// socket (its /dev/serial/by-id link on Linux, where it has one; the COM name on Windows), and `node`, what
// it was reached through this time ("/dev/ttyUSB0", "COM4"). Without a stable name, both are the node.
struct PortIdentity {
  std::string stable;
  std::string node;

  bool operator==(const PortIdentity&) const = default;
};

// The stable name of the device opened at `path`, whose node is `node` (`path` with its links resolved),
// among the ports `listing` holds: `path` itself when it is listed; otherwise the first listed name (in name
// order) that leads to `node`; otherwise `node`.
std::string StableNameAmong(const std::string& path, const std::string& node,
                            const std::vector<ListedPort>& listing);

// The names of `device` on this system. On Linux the listing is that of /dev/serial/by-id, or of the folder
// KORVANE_SERIAL_BY_ID_DIR names (for tests). Reads only: nothing is opened.
PortIdentity IdentifyPort(const PortDevice& device);

}  // namespace korvane::platform
