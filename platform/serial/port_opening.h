#pragma once

#include <string>

#include "common/port_handle.h"
#include "platform/serial/port_naming.h"

namespace korvane::platform {

// Why a port did not open.
enum class OpenFailure {
  None,          // it opened
  NotAPortName,  // the name is neither COM1 nor COM2
  NoSuchDevice,  // nothing at that path, or a device with no hardware behind it
  PermissionDenied,
  InUse,           // another program (or this one) holds the port
  NotASerialPort,  // a file, a directory, /dev/null, a pipe, ...
  NotADevicePath,  // Linux: a port variable that is no absolute path ("ttyUSB0"): nothing is opened
  Other,           // anything else; `system_message` says what the system reported
};

// Whether the driver was asked to pass received bytes on at once (Linux: ASYNC_LOW_LATENCY, which FTDI
// adapters need to answer within a millisecond rather than their 16 ms latency timer).
enum class LowLatency {
  NotAsked,  // the port did not open, or the system has no such request
  On,        // the driver took it (or already had it)
  Refused,   // the driver refused it; the port is used as it is
};

// The result of opening a port: the handle, or why there is none, and which device was tried.
struct PortOpening {
  PlatformHandle handle = InvalidHandleValue;
  OpenFailure failure = OpenFailure::NotAPortName;
  PortDevice device;
  std::string system_message;
  // InUse because another program's lock file names it: "minicom (pid 1234)".
  std::string holder;
  // NoSuchDevice: a further hint, when the system shows why the device may be missing.
  std::string hint;
  LowLatency low_latency = LowLatency::NotAsked;

  bool Opened() const { return handle != InvalidHandleValue; }
};

// One line in plain words, short enough for a tool tip: which device was tried and, when it failed, why and
// what to do. "COM1 = /dev/ttyUSB0: permission denied; add your user to the dialout group, then log in again"
std::string ExplainPortOpening(PortConvention convention, const PortOpening& opening);

}  // namespace korvane::platform
