#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/forwarding_serial_system.h"
#include "platform/serial/serial_system.h"

namespace korvane {

// A record of the traffic with the adapter, kept by wrapping the serial system: the protocol and the engine
// do not know it is there. One line per event, each with a time stamp to the millisecond:
//   2026-12-15 09:35:46.123 open COM1 = /dev/ttyUSB0: opened, low latency on
//   2026-12-15 09:35:46.130 out 69
//   2026-12-15 09:35:46.141 in 0E
//   2026-12-15 09:35:46.402 exchange out 69 65 in 0E 10: reply
//   2026-12-15 09:35:46.410 dropped 0E
//   2026-12-15 09:35:46.411 out failed: 1 of 1 bytes not sent
//   2026-12-15 09:35:46.411 gone COM1 = /dev/ttyUSB0: device gone
//   2026-12-15 09:35:46.700 exchange out in: not sent
//   2026-12-15 09:35:50.000 close COM1 = /dev/ttyUSB0: closed
// The open line says whether the driver took the low-latency mode ("opened, low latency on", "opened, low
// latency refused by the driver"; just "opened" where it was not asked). An exchange starts where the link
// drops unread bytes before it sends (every query and command does) and ends at the next one or at the
// close. The bytes dropped then, late replies or whatever followed a stray byte, are read and written on one
// "dropped" line before they go. An exchange's outcome: "reply", "no reply" (fewer replies than owed), "not
// acknowledged" (a command answered by anything but 0x01), "stray byte" (more bytes came than were owed), or
// "not sent" (a byte could not be written: no port, or its device gone), or "device gone" (what was sent went
// out, but the device went away before the exchange ended). The first read or write that finds a port's
// device gone adds one "gone" line for that port.
class WireTrace final : public platform::ForwardingSerialSystem {
 public:
  using Clock = std::function<std::string()>;

  // Writes to `out`, which stays the caller's, with time stamps from `clock` (the local wall clock unless a
  // test gives another).
  WireTrace(platform::SerialSystem& inner, std::FILE* out, Clock clock = {});
  ~WireTrace() override;
  WireTrace(const WireTrace&) = delete;
  WireTrace& operator=(const WireTrace&) = delete;

  // The calls that move bytes, open or close a port are recorded; the others pass through unrecorded.
  platform::PortOpening OpenPort(const std::string& name) override;
  bool Purge(PlatformHandle port, unsigned what) override;
  std::uint32_t BytesWaiting(PlatformHandle port) override;
  bool WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                  std::uint32_t& written) override;
  bool ReadBytes(PlatformHandle port, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) override;
  bool ClosePort(PlatformHandle port) override;

 private:
  struct Exchange {
    bool open = false;
    std::vector<std::uint8_t> sent;
    std::vector<std::uint8_t> received;
    bool more_waiting = false;  // bytes were waiting once the replies had come
    bool not_sent = false;      // a write failed or wrote less than asked
    bool device_gone = false;   // the port's device went away during it
  };
  struct Port {
    std::string device;  // "COM1 = /dev/ttyUSB0"
    bool gone = false;   // the "gone" line is written
  };

  void Line(const std::string& text);
  void EndExchange();
  std::string Device(PlatformHandle port) const;
  void NoteIfGone(PlatformHandle port);
  // Reads the bytes waiting on `port`, if any, and writes them on a "dropped" line.
  void TraceDropped(PlatformHandle port);

  std::FILE* out_;
  Clock clock_;
  Exchange exchange_;
  std::map<PlatformHandle, Port> open_ports_;
};

// When KORVANE_TRACE names a file ("-" for standard error), wraps the serial system in a WireTrace that
// appends to it (a new file is made readable by its owner only) and installs it; it is removed again when the
// result goes. Without the variable nothing is traced. A file that cannot be written, or a path that is no
// regular file (a symbolic link, a pipe, a device, a folder), costs one line on standard error and no trace,
// never the program's work.
class WireTraceFromEnvironment {
 public:
  WireTraceFromEnvironment();
  ~WireTraceFromEnvironment();
  WireTraceFromEnvironment(const WireTraceFromEnvironment&) = delete;
  WireTraceFromEnvironment& operator=(const WireTraceFromEnvironment&) = delete;

  bool Tracing() const { return trace_ != nullptr; }

 private:
  platform::SerialSystem* wrapped_ = nullptr;
  std::FILE* file_ = nullptr;
  bool owns_file_ = false;
  std::unique_ptr<WireTrace> trace_;
};

}  // namespace korvane
