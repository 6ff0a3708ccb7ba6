/*
 * Switches a serial driver to low latency by reading its settings, adding one flag and writing
 * them back through replaceable calls.
 */
#include "platform/serial/posix/low_latency_posix.h"

#include <sys/ioctl.h>

namespace korvane::platform {

SerialSettingsCalls SystemSerialSettingsCalls() {
  return {
      [](int fd, serial_struct& settings) { return ioctl(fd, TIOCGSERIAL, &settings) == 0; },
      [](int fd, const serial_struct& settings) { return ioctl(fd, TIOCSSERIAL, &settings) == 0; },
  };
}

LowLatency RequestLowLatency(int fd, const SerialSettingsCalls& calls) {
  serial_struct settings{};
  if (!calls.get(fd, settings)) {
    return LowLatency::Refused;
  }
  const auto flags = static_cast<unsigned>(settings.flags);
  // With the flag already set nothing is written, so a driver that would refuse the write still
  // counts as On.
  if ((flags & ASYNC_LOW_LATENCY) != 0) {
    return LowLatency::On;
  }
  settings.flags = static_cast<int>(flags | ASYNC_LOW_LATENCY);
  return calls.set(fd, settings) ? LowLatency::On : LowLatency::Refused;
}

}  // namespace korvane::platform
