/*
 * Finds a device's lasting name in one pass over the listing, where a listed path wins at once.
 */
#include "platform/serial/port_identity.h"

#include <algorithm>

namespace korvane::platform {

std::string StableNameAmong(const std::string& path, const std::string& node,
                            const std::vector<ListedPort>& listing) {
  std::vector<std::string> names;
  for (const ListedPort& port : listing) {
    if (port.name == path) {
      return path;
    }
    if (port.device == node) {
      names.push_back(port.name);
    }
  }
  // Several links may lead to one node; taking the smallest keeps the answer independent of the
  // listing's order.
  return names.empty() ? node : *std::min_element(names.begin(), names.end());
}

}  // namespace korvane::platform
