/*
 * Takes Windows device id strings apart with plain string work, and builds port facts and reports
 * of driverless chips from records the caller has already read. UsbIdsInDeviceId is the shared
 * parser behind the USB serial number rule, WindowsPortFacts and UnboundChipOf. The last two walk
 * a list of ids and stop at the first that parses, so the order in which ids are appended decides
 * the result. Nothing here keeps state or calls the system.
 */
#include "platform/serial/windows_device_ids.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "platform/serial/usb_serial_chip_family.h"

namespace korvane::platform {

namespace {

std::string Upper(std::string text) {
  for (char& c : text) {
    // The cast matters: std::toupper is undefined for a negative char, which a byte above 0x7F can
    // be.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

bool IsHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool AllHex(const std::string& text) {
  // all_of holds for an empty range, so without the first test an empty field would pass as hex.
  return !text.empty() && std::all_of(text.begin(), text.end(), IsHex);
}

// The four hex digits after the first `tag` ("VID_") at or after `from` in `id`, lower-cased, and where they
// end; nothing unless exactly four hex digits follow the tag.
std::optional<std::string> HexAfter(const std::string& id, const std::string& tag, std::size_t& from) {
  // Upper keeps the length, so a position found in the copy is valid in `id`; `tag` itself must be
  // upper case. In "USB\VID_0403&PID_6001" the tag is at 4, the digits start at 8 and `from`
  // becomes 12. On failure `from` stays as it was.
  const std::size_t at = Upper(id).find(tag, from);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t start = at + tag.size();
  if (id.size() < start + 4 || !AllHex(id.substr(start, 4)) ||
      (id.size() > start + 4 && IsHex(id[start + 4]))) {
    return std::nullopt;
  }
  from = start + 4;
  return Lower(id.substr(start, 4));
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // There is one part more than there are separators, empty ones included, so an empty text
    // gives one empty part. The field counts tested by the callers rely on this.
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

// An instance the system numbered itself: hex fields joined by '&' ("5&1A2B3C4D&0&2").
bool SystemNumbered(const std::string& instance) {
  const std::vector<std::string> fields = Split(instance, '&');
  // A lone field is not enough: a real serial number such as "12345678" is all hex digits too.
  return fields.size() > 1 && std::all_of(fields.begin(), fields.end(), AllHex);
}

// The USB device among the instance ids of a port's device and those above it: the nearest whose bus is USB
// and that is a whole device rather than one interface of a composite one.
std::string UsbDeviceInstance(const std::vector<std::string>& instance_ids) {
  for (const std::string& id : instance_ids) {
    const std::string upper = Upper(id);
    // rfind from position 0 can match only at the start, which makes it a prefix test;
    // "USB\ROOT_HUB30" fails it.
    if (upper.rfind("USB\\VID_", 0) == 0 && upper.find("&MI_") == std::string::npos) {
      return id;
    }
  }
  return {};
}

bool SamePortName(const std::string& a, const std::string& b) {
  return Upper(a) == Upper(b);
}

}  // namespace

std::optional<UsbIds> UsbIdsInDeviceId(const std::string& id) {
  std::size_t from = 0;
  const std::optional<std::string> vendor = HexAfter(id, "VID_", from);
  if (!vendor) {
    return std::nullopt;
  }
  // The search goes on from the end of the vendor digits, so a product id written before the
  // vendor id is not found.
  const std::optional<std::string> product = HexAfter(id, "PID_", from);
  if (!product) {
    return std::nullopt;
  }
  return UsbIds{*vendor, *product};
}

std::string SerialNumberInInstanceId(const std::string& instance_id) {
  const std::vector<std::string> parts = Split(instance_id, '\\');
  if (parts.size() != 3) {
    return {};
  }
  const std::string bus = Upper(parts[0]);
  if (bus == "USB") {
    if (!UsbIdsInDeviceId(parts[1]) || Upper(parts[1]).find("&MI_") != std::string::npos ||
        SystemNumbered(parts[2])) {
      return {};
    }
    return parts[2];
  }
  if (bus == "FTDIBUS") {
    // VID_0403+PID_6001+<serial number><channel letter>
    const std::vector<std::string> fields = Split(parts[1], '+');
    // At least two characters, so that something is left once the channel letter is dropped.
    if (fields.size() != 3 || fields[2].size() < 2 || SystemNumbered(fields[2])) {
      return {};
    }
    const char channel = fields[2].back();
    return channel >= 'A' && channel <= 'D' ? fields[2].substr(0, fields[2].size() - 1) : fields[2];
  }
  return {};
}

SurveyedPort WindowsPortFacts(const std::string& port_name, const std::vector<PortDeviceRecord>& records) {
  SurveyedPort port;
  port.name = port_name;
  port.node = port_name;
  const auto record = std::find_if(records.begin(), records.end(), [&](const PortDeviceRecord& candidate) {
    return SamePortName(candidate.port_name, port_name);
  });
  if (record == records.end()) {
    return port;
  }
  port.driver = record->service;
  port.description = record->friendly_name;
  // The USB device the port sits on names the adapter best; the port device's own ids do when it has none
  // above it that the system shows.
  const std::string usb_device = UsbDeviceInstance(record->instance_ids);
  // Best source first: the USB device above the port, then the hardware ids, then the instance
  // ids.
  std::vector<std::string> ids;
  if (!usb_device.empty()) {
    ids.push_back(usb_device);
  }
  ids.insert(ids.end(), record->hardware_ids.begin(), record->hardware_ids.end());
  ids.insert(ids.end(), record->instance_ids.begin(), record->instance_ids.end());
  for (const std::string& id : ids) {
    if (const std::optional<UsbIds> usb = UsbIdsInDeviceId(id)) {
      port.usb.vendor = usb->vendor;
      port.usb.product = usb->product;
      break;
    }
  }
  // Without a vendor id the port is not treated as USB, and the remaining USB facts stay empty.
  if (port.usb.vendor.empty()) {
    return port;
  }
  port.usb.manufacturer = record->manufacturer;
  port.usb.product_name = record->bus_description;
  port.usb.serial_number = SerialNumberInInstanceId(usb_device);
  // The port's own instance is the second source: an "FTDIBUS" id can give the serial number when
  // no USB device was found or its instance was numbered by the system.
  if (port.usb.serial_number.empty() && !record->instance_ids.empty()) {
    port.usb.serial_number = SerialNumberInInstanceId(record->instance_ids.front());
  }
  return port;
}

std::optional<UnboundChip> UnboundChipOf(const UsbDeviceRecord& device) {
  // A readable problem code decides alone: with any other code the device counts as having a
  // driver, even if its service is empty.
  const bool no_driver =
      device.problem ? (*device.problem == kProblemNotConfigured || *device.problem == kProblemFailedInstall)
                     : device.service.empty();
  if (!no_driver) {
    return std::nullopt;
  }
  std::vector<std::string> ids = device.hardware_ids;
  ids.push_back(device.instance_id);
  for (const std::string& id : ids) {
    const std::optional<UsbIds> usb = UsbIdsInDeviceId(id);
    if (!usb) {
      continue;
    }
    const std::string family = UsbSerialChipFamily(usb->vendor, usb->product);
    if (family.empty()) {
      // The first id that parses settles it; later ids are not tried for a known family.
      return std::nullopt;
    }
    UnboundChip chip;
    chip.family = family;
    chip.vendor = usb->vendor;
    chip.product = usb->product;
    chip.usb_device = device.instance_id;
    chip.driver = device.service;
    chip.hint = NoDriverHint(family);
    return chip;
  }
  return std::nullopt;
}

std::string NoDriverHint(const std::string& family) {
  return "a " + family +
         " USB serial adapter is plugged in but has no driver: install its driver (Device Manager shows it "
         "under Other devices)";
}

}  // namespace korvane::platform
