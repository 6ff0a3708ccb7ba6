// A stand-in for the system's USB device folder (/sys/bus/usb/devices): each device a folder with its ids and
// one folder per interface, reached through symbolic links as the system lays it out.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvane::testing {

struct FakeUsbInterface {
  std::string number;                // "1.0": the folder is DEVICE:1.0
  std::vector<std::string> entries;  // folders in it: "ttyUSB0", "tty", "driver", ...
};

// Adds the device `name` ("1-2") with the given ids to the folder `usb_devices`, its folders kept beside it.
inline void AddFakeUsbDevice(const std::filesystem::path& usb_devices, const std::string& name,
                             const std::string& vendor, const std::string& product,
                             const std::vector<FakeUsbInterface>& interfaces) {
  namespace fs = std::filesystem;
  const fs::path device = usb_devices.parent_path() / "devices" / name;
  fs::create_directories(device);
  fs::create_directories(usb_devices);
  std::ofstream(device / "idVendor") << vendor << "\n";
  std::ofstream(device / "idProduct") << product << "\n";
  fs::create_directory_symlink(device, usb_devices / name);
  for (const FakeUsbInterface& interface : interfaces) {
    const fs::path folder = device / (name + ":" + interface.number);
    fs::create_directories(folder);
    for (const std::string& entry : interface.entries) {
      fs::create_directories(folder / entry);
    }
    fs::create_directory_symlink(folder, usb_devices / (name + ":" + interface.number));
  }
}

// Binds the interface `number` of the device `name`, added by AddFakeUsbDevice, to `driver`: its `driver`
// link, to a folder of that name.
inline void BindFakeUsbInterface(const std::filesystem::path& usb_devices, const std::string& name,
                                 const std::string& number, const std::string& driver) {
  namespace fs = std::filesystem;
  const fs::path folder = usb_devices.parent_path() / "drivers" / driver;
  fs::create_directories(folder);
  fs::create_directory_symlink(
      folder, usb_devices.parent_path() / "devices" / name / (name + ":" + number) / "driver");
}

}  // namespace korvane::testing
