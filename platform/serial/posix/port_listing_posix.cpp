// Linux lists its USB serial adapters as links under /dev/serial/by-id, named after the adapter's maker,
// model and serial number, each pointing to the device (../../ttyUSB0).
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>

#include "platform/serial/port_listing.h"

namespace korvane::platform {

const char* const SystemPortListing = "/dev/serial/by-id";

std::vector<ListedPort> ListSerialPortsIn(const std::string& location) {
  std::vector<ListedPort> ports;
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(location.c_str()), closedir);
  if (!folder) {
    return ports;
  }
  while (const dirent* entry = readdir(folder.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    const std::string path = location + "/" + name;
    char target[PATH_MAX];
    // A link whose device has gone (the adapter was pulled a moment ago) is not an adapter any more.
    if (realpath(path.c_str(), target) == nullptr) {
      continue;
    }
    ports.push_back({path, target});
  }
  return ports;
}

}  // namespace korvane::platform
