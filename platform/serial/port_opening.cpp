/*
 * Puts the outcome of opening a port into one line of text. ExplainPortOpening names the device
 * and, unless there is a handle, appends what Advice says for the failure. The wording depends on
 * the convention and on whether the device came from a port item, since an item can be redirected
 * through its variable.
 */
#include "platform/serial/port_opening.h"

namespace korvane::platform {

namespace {

std::string Advice(PortConvention convention, const PortOpening& opening) {
  // A port item's device can be named through its variable; a device named directly is simply named again.
  const bool item = !opening.device.item.empty();
  // Without an item this is just "KORVANE_"; the branches below that use it test `item` first.
  const std::string variable = "KORVANE_" + opening.device.item;
  switch (opening.failure) {
    case OpenFailure::None:
      return {};
    case OpenFailure::NotAPortName:
      return convention == PortConvention::Posix
                 ? "not a port name; use COM1, COM2 or a device path such as /dev/ttyUSB0"
                 : "not a port name; use COM1, COM2 or a port such as COM4";
    case OpenFailure::NoSuchDevice: {
      const std::string hint = opening.hint.empty() ? std::string() : "; " + opening.hint;
      return (item ? "no such device; plug the adapter in and choose the port again, or set " + variable +
                         " to its device"
                   : "no such device; plug the adapter in, or name its device") +
             hint;
    }
    case OpenFailure::PermissionDenied:
      return convention == PortConvention::Posix
                 ? "permission denied; add your user to the dialout group, then log in again"
                 : "permission denied; ask an administrator for access to the port";
    case OpenFailure::InUse: {
      const std::string holder = opening.holder.empty() ? "another program" : opening.holder;
      // With no item and the holder "minicom (pid 1234)" this reads "in use by minicom (pid 1234);
      // close it and try again".
      return "in use by " + holder +
             (item ? "; close it and choose the port again" : "; close it and try again");
    }
    case OpenFailure::NotASerialPort:
      return item ? "not a serial port; set " + variable + " to the adapter's device"
                  : "not a serial port; name the adapter's device";
    case OpenFailure::NotADevicePath:
      return "not a device path; use /dev/ttyUSB0 or /dev/serial/by-id/...";
    case OpenFailure::Other:
      return "cannot be opened (" +
             (opening.system_message.empty() ? "no reason given" : opening.system_message) + ")";
  }
  // Each enumerator returns above, so this is reached just for a value outside the enumeration.
  return {};
}

}  // namespace

std::string ExplainPortOpening(PortConvention convention, const PortOpening& opening) {
  // A name that is no port name stands for no device, so it is quoted as it was given instead of
  // being shown as "item = device".
  const std::string device = opening.failure == OpenFailure::NotAPortName
                                 ? "\"" + opening.device.shown + "\""
                                 : DescribePortDevice(opening.device);
  if (opening.Opened()) {
    return device;
  }
  return device + ": " + Advice(convention, opening);
}

}  // namespace korvane::platform
