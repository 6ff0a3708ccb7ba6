#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/port_handle.h"
#include "platform/serial/line_readback.h"
#include "platform/serial/line_state.h"
#include "platform/serial/port_naming.h"
#include "platform/serial/port_opening.h"

namespace korvane::platform {

// Every call the serial link makes to the operating system, and the millisecond tick counter it times
// itself with. One back end per system, and a double for the tests: the link reaches the system only
// through the instance that Serial() returns.
class SerialSystem {
 public:
  virtual ~SerialSystem() = default;

  // Opens a port by name ("Com1", "\\.\COM1", ..., or a device named directly) for exclusive reading and
  // writing, on the device that DeviceForPortName picks from this system's listing. A second open of the same
  // port, by this program or another, fails. The result says which device was tried and, on failure, why.
  virtual PortOpening OpenPort(const std::string& name) = 0;
  // The serial ports the system lists (USB serial adapters on Linux, the registered COM ports on Windows).
  // Only read, never opened.
  virtual std::vector<ListedPort> ListPorts() = 0;
  virtual bool SetQueueSizes(PlatformHandle port, std::uint32_t input_bytes, std::uint32_t output_bytes) = 0;
  virtual bool GetLineState(PlatformHandle port, LineState& state) = 0;
  virtual bool SetLineState(PlatformHandle port, const LineState& state) = 0;
  virtual bool SetTimeouts(PlatformHandle port, const PortTimeouts& timeouts) = 0;
  // Discards queued bytes and aborts pending transfers, as the Purge* flags select.
  virtual bool Purge(PlatformHandle port, unsigned what) = 0;
  // How many received bytes are waiting to be read; 0 when unknown or on a port that is not open.
  virtual std::uint32_t BytesWaiting(PlatformHandle port) = 0;
  // Writes up to `count` bytes; `written` receives how many went out.
  virtual bool WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                          std::uint32_t& written) = 0;
  // Reads up to `count` bytes. `read` is set to 0 before anything else, so a failed read reports no bytes.
  // Returns at once when a byte is waiting; otherwise reports none after about a millisecond, without
  // spinning, also on an invalid handle or a port whose other end has gone away.
  virtual bool ReadBytes(PlatformHandle port, std::uint8_t* data, std::uint32_t count,
                         std::uint32_t& read) = 0;
  virtual bool ClosePort(PlatformHandle port) = 0;

  // True once a read or a write on `port` found that the port's device has gone away (a USB adapter
  // unplugged: Linux reports a hang-up, an I/O error, or a readable port that gives no byte; Windows the
  // errors of a removed device), or when the system says so now (Linux: a hang-up, seen without reading).
  // Nothing passes through that handle any more: it is only good for closing.
  virtual bool DeviceGone(PlatformHandle port) = 0;

  // DTR and RTS as the driver holds them on `port`; not known where the port has no modem lines.
  virtual ModemLines ReadModemLines(PlatformHandle) { return {}; }
  // The receive errors (framing, parity, overrun, break) the driver has counted on `port`; not known where it
  // keeps no count.
  virtual LineErrorCounts ReadLineErrors(PlatformHandle) { return {}; }

  // Milliseconds since some fixed moment: unsigned 32-bit, wrapping, monotonic, 1 ms resolution.
  virtual std::uint32_t TickCount() = 0;

  // Sleeps, without spinning and without processing window messages, until shortly before the moment at
  // which TickCount() first reads `tick`: a fraction of a millisecond before it where the system's timers
  // allow, and never aimed past it. Returns at once when that moment is too close to sleep for, has passed,
  // or lies 2^31 ms or more ahead. The caller reads the tick counter itself up to the exact moment, so how
  // long a pause lasts stays the caller's rule; this call only saves the processor time of waiting.
  virtual void SleepUntilShortlyBefore(std::uint32_t tick) = 0;

  // As SleepUntilShortlyBefore, but ends as soon as a received byte is waiting on `port`; reads nothing. On a
  // port that is not open only the tick ends it. Where the system cannot wait for a byte without reading it,
  // returns at once and the caller's reads pace the wait.
  virtual void SleepUntilByteOrShortlyBefore(PlatformHandle port, std::uint32_t tick) = 0;
};

// The system's own back end, unless a test has installed another.
SerialSystem& Serial();

// Installs `system` for every later call of Serial(); nullptr restores the system's own back end.
void InstallSerialSystem(SerialSystem* system);

// KORVANE_COM1 (index 0) or KORVANE_COM2 (index 1) as it is set now; nothing when it is unset.
std::optional<std::string> PortItemVariable(int index);

// The device a port name stands for on this system, decided now from KORVANE_COM1 / KORVANE_COM2 and
// `listing` (see MapPortItem); nothing when the name is not a port name.
std::optional<PortDevice> DeviceForPortName(const std::string& name, const std::vector<ListedPort>& listing);

// The first step of every back end's OpenPort: the device `name` stands for now (a port item's device, or a
// device named directly, see DeviceNamedDirectly), recorded in `opening` (the name itself is shown when it
// stands for none, and the failure stays NotAPortName). The back end opens the device returned, if any.
std::optional<PortDevice> ChooseDeviceToOpen(const std::string& name, const std::vector<ListedPort>& listing,
                                             PortOpening& opening);

}  // namespace korvane::platform
