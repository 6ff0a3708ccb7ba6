// Low-latency mode on Linux: the driver passes received bytes on at once rather than collecting them (an FTDI
// adapter otherwise waits up to its 16 ms latency timer). Asked for on every port opened; a driver that
// refuses (a pseudo-terminal knows no serial settings) is left as it is.
#pragma once

#include <linux/serial.h>

#include <functional>

#include "platform/serial/port_opening.h"

namespace korvane::platform {

// The two driver requests the low-latency request goes through: reading a port's serial settings
// (TIOCGSERIAL) and writing them (TIOCSSERIAL). Each returns whether the driver took it.
struct SerialSettingsCalls {
  std::function<bool(int fd, serial_struct& settings)> get;
  std::function<bool(int fd, const serial_struct& settings)> set;
};

// The calls as the system makes them, through ioctl.
SerialSettingsCalls SystemSerialSettingsCalls();

// Asks the driver of the port open on `fd` for low-latency mode, keeping every other setting: On when it took
// it or already had it, Refused when it refused either request (nothing is then changed).
LowLatency RequestLowLatency(int fd, const SerialSettingsCalls& calls);

}  // namespace korvane::platform
