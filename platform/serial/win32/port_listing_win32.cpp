// Windows registers every serial port it has as a value under HARDWARE\DEVICEMAP\SERIALCOMM: the value's
// name is the driver's device (\Device\Serial0, \Device\VCP0) and its data the port's name (COM4).
#include <windows.h>

#include <string>

#include "platform/serial/port_listing.h"

namespace korvane::platform {

const char* const SystemPortListing = "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

namespace {

// The root keys a location may start with (HKEY_* are not constant expressions).
HKEY RootKeyOf(const std::string& location, std::string& subkey) {
  const struct {
    const char* name;
    HKEY key;
  } roots[] = {{"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE}, {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER}};
  for (const auto& root : roots) {
    const std::string prefix = root.name;
    if (location.compare(0, prefix.size(), prefix) == 0) {
      subkey = location.substr(prefix.size());
      return root.key;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<ListedPort> ListSerialPortsIn(const std::string& location) {
  std::vector<ListedPort> ports;
  std::string subkey;
  HKEY root = RootKeyOf(location, subkey);
  HKEY key = nullptr;
  if (root == nullptr || RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    char value_name[256];
    DWORD value_name_size = sizeof value_name;
    BYTE data[256];
    DWORD data_size = sizeof data - 1;
    DWORD type = 0;
    const LONG result =
        RegEnumValueA(key, index, value_name, &value_name_size, nullptr, &type, data, &data_size);
    if (result == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (result != ERROR_SUCCESS || type != REG_SZ) {
      continue;
    }
    data[data_size] = 0;
    const std::string port(reinterpret_cast<const char*>(data));
    if (!port.empty()) {
      ports.push_back({port, port});
    }
  }
  RegCloseKey(key);
  return ports;
}

}  // namespace korvane::platform
