// What Windows says of its serial ports and USB devices, taken apart without the system: the vendor and
// product ids in a device's hardware or instance id, the serial number in a USB device's instance id, a
// port's facts put together from the device set-up records of the Ports class, and a USB serial chip that has
// no driver. The Windows survey reads the records from the system; these rules are the same on every system,
// so they are tested on every system.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/serial/port_survey.h"

namespace korvane::platform {

struct UsbIds {
  std::string vendor;   // four lower-case hex digits: "0403"
  std::string product;  // "6001"
  bool operator==(const UsbIds&) const = default;
};

// The USB vendor and product ids a device id carries, in either of the forms the drivers write them:
// "USB\VID_0403&PID_6001&REV_0600", "FTDIBUS\COMPORT&VID_0403&PID_6001",
// "FTDIBUS\VID_0403+PID_6001+A10KZP4MA\0000". Nothing unless both are there with four hex digits each.
std::optional<UsbIds> UsbIdsInDeviceId(const std::string& id);

// The serial number a device instance id carries: "USB\VID_0403&PID_6001\A10KZP4M" gives "A10KZP4M";
// "FTDIBUS\VID_0403+PID_6001+A10KZP4MA\0000" gives "A10KZP4M" too (the FTDI bus driver appends the letter of
// the chip's channel, A to D). Empty for an instance the system numbered itself because the device reports no
// usable serial number ("USB\VID_1A86&PID_7523\5&1A2B3C4D&0&2"), for one interface of a composite device
// ("USB\VID_1234&PID_5679&MI_00\6&...") and for every other bus.
std::string SerialNumberInInstanceId(const std::string& instance_id);

// What the device set-up data says of one device of the Ports class.
struct PortDeviceRecord {
  std::string port_name;                  // "COM4", from the device's own registry key
  std::string friendly_name;              // "USB Serial Port (COM4)"
  std::string service;                    // the driver's service: "FTDIBUS", "usbser", "Serial"
  std::vector<std::string> hardware_ids;  // the most specific first: "FTDIBUS\COMPORT&VID_0403&PID_6001"
  std::string manufacturer;               // the maker the driver's set-up information names
  std::string bus_description;            // the product text the device's bus reports: "FT232R USB UART"
  // The instance ids of the device and of each device above it, nearest first:
  // "FTDIBUS\VID_0403+PID_6001+A10KZP4MA\0000", "USB\VID_0403&PID_6001\A10KZP4M", "USB\ROOT_HUB30\4&...".
  std::vector<std::string> instance_ids;
};

// The facts of the listed port `port_name` ("COM4"): its name and node, and from the record whose port name
// is the same (in any case), if any, its driver, description and, when it sits on a USB device, that device's
// vendor and product ids, serial number, product text and maker. Which port item it is, who may open it and
// who holds it are left empty: the listing cannot tell them from the set-up data.
SurveyedPort WindowsPortFacts(const std::string& port_name, const std::vector<PortDeviceRecord>& records);

// The device manager's problem codes that mean a device has no driver.
constexpr unsigned long kProblemNotConfigured = 0x01;  // no driver was installed for it
constexpr unsigned long kProblemFailedInstall = 0x1C;  // its driver could not be installed

// What the device set-up data says of one USB device that is present.
struct UsbDeviceRecord {
  std::vector<std::string> hardware_ids;  // "USB\VID_1A86&PID_7523&REV_0254", "USB\VID_1A86&PID_7523"
  std::string instance_id;                // "USB\VID_1A86&PID_7523\5&1A2B3C4D&0&2"
  std::string service;                    // the driver's service; empty when none is installed
  std::optional<unsigned long> problem;   // the device manager's problem code; nothing when it cannot be read
};

// A known USB serial chip (see UsbSerialChipFamily) that has no driver: its problem code says so, or, where
// the code cannot be read, it has no driver service. Nothing for any other device.
std::optional<UnboundChip> UnboundChipOf(const UsbDeviceRecord& device);

// What to tell the user about a chip of `family` without a driver: "a CH340 USB serial adapter is plugged in
// but has no driver: ...".
std::string NoDriverHint(const std::string& family);

}  // namespace korvane::platform
