// The USB serial chips an adapter is commonly built on, known by their USB vendor and product ids. Both
// systems name a chip that is plugged in without a port by its family.
#pragma once

#include <string>

namespace korvane::platform {

// The chip family of a USB device by its vendor and product ids, as four hex digits in either case ("0403",
// "7523"): "FTDI", "CH340", "CH341", "CP210x" or "PL2303"; empty for any other device.
std::string UsbSerialChipFamily(const std::string& vendor, const std::string& product);

}  // namespace korvane::platform
