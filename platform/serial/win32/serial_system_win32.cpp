// The serial calls on Windows: the kernel's communications API on a synchronous handle. The tick counter and
// the short sleeps come from timing_win32.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/serial/port_listing.h"
#include "platform/serial/serial_system.h"
#include "platform/serial/win32/serial_system_win32.h"
#include "platform/serial/win32/timing_win32.h"

namespace korvane::platform {

namespace {

HANDLE ToHandle(PlatformHandle port) {
  return reinterpret_cast<HANDLE>(port);
}

// Reads give up about a millisecond after they start when no byte is waiting, and return at once when one
// is; a write gives up after 10 ms.
constexpr COMMTIMEOUTS kShortTimeouts{1, 0, 1, 0, 10};

// Why CreateFile refused a port.
OpenFailure FailureOfCreateFile(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return OpenFailure::NoSuchDevice;
    // A port held by another program refuses every further open with "access denied".
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return OpenFailure::InUse;
    default:
      return OpenFailure::Other;
  }
}

// An empty read that came back sooner than this did not wait for its time-out.
constexpr unsigned long long kEmptyReadMinimumMicroseconds = 500;

// Not in every SDK's headers: "a device which does not exist was specified".
#ifndef ERROR_NO_SUCH_DEVICE
#define ERROR_NO_SUCH_DEVICE 433L
#endif

// The errors the system's serial drivers give for a port whose USB device was removed while open, with the
// driver status each comes from. An error that also comes from a present device is not among them:
// "operation aborted" (a line error with abort-on-error set, or a purge), "I/O device error", "invalid
// handle" (a fault of this program).
bool MeansDeviceGone(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:         // the removed device's handle is being torn down (delete pending)
    case ERROR_BAD_COMMAND:           // the driver's device has stopped (invalid device state)
    case ERROR_GEN_FAILURE:           // a driver's catch-all (unsuccessful)
    case ERROR_FILE_NOT_FOUND:        // the device object has gone
    case ERROR_NOT_READY:             // the device is not ready or is off line; also Wine's for a terminal
                                      // whose other side has closed
    case ERROR_DEV_NOT_EXIST:         // the device does not exist any more
    case ERROR_NO_SUCH_DEVICE:        // no such device
    case ERROR_DEVICE_NOT_CONNECTED:  // the device is not connected
    case ERROR_DEVICE_REMOVED:        // the device has been removed
      return true;
    default:
      return false;
  }
}

void ToDcb(const LineState& state, DCB& dcb) {
  dcb.BaudRate = state.BaudRate;
  dcb.fBinary = state.Binary;
  dcb.fParity = state.ParityCheck;
  dcb.fOutxCtsFlow = state.OutxCtsFlow;
  dcb.fOutxDsrFlow = state.OutxDsrFlow;
  dcb.fDtrControl = state.DtrControl & 0x3u;
  dcb.fDsrSensitivity = state.DsrSensitivity;
  dcb.fTXContinueOnXoff = state.TxContinueOnXoff;
  dcb.fOutX = state.OutX;
  dcb.fInX = state.InX;
  dcb.fErrorChar = state.ErrorCharReplace;
  dcb.fNull = state.DiscardNull;
  dcb.fRtsControl = state.RtsControl & 0x3u;
  dcb.fAbortOnError = state.AbortOnError;
  dcb.XonLim = state.XonLim;
  dcb.XoffLim = state.XoffLim;
  dcb.ByteSize = state.ByteSize;
  dcb.Parity = state.Parity;
  dcb.StopBits = state.StopBits;
  dcb.XonChar = state.XonChar;
  dcb.XoffChar = state.XoffChar;
  dcb.ErrorChar = state.ErrorChar;
  dcb.EofChar = state.EofChar;
  dcb.EvtChar = state.EvtChar;
}

void FromDcb(const DCB& dcb, LineState& state) {
  state.BaudRate = dcb.BaudRate;
  state.Binary = dcb.fBinary != 0;
  state.ParityCheck = dcb.fParity != 0;
  state.OutxCtsFlow = dcb.fOutxCtsFlow != 0;
  state.OutxDsrFlow = dcb.fOutxDsrFlow != 0;
  state.DtrControl = static_cast<std::uint8_t>(dcb.fDtrControl);
  state.DsrSensitivity = dcb.fDsrSensitivity != 0;
  state.TxContinueOnXoff = dcb.fTXContinueOnXoff != 0;
  state.OutX = dcb.fOutX != 0;
  state.InX = dcb.fInX != 0;
  state.ErrorCharReplace = dcb.fErrorChar != 0;
  state.DiscardNull = dcb.fNull != 0;
  state.RtsControl = static_cast<std::uint8_t>(dcb.fRtsControl);
  state.AbortOnError = dcb.fAbortOnError != 0;
  state.XonLim = dcb.XonLim;
  state.XoffLim = dcb.XoffLim;
  state.ByteSize = dcb.ByteSize;
  state.Parity = dcb.Parity;
  state.StopBits = dcb.StopBits;
  state.XonChar = dcb.XonChar;
  state.XoffChar = dcb.XoffChar;
  state.ErrorChar = dcb.ErrorChar;
  state.EofChar = dcb.EofChar;
  state.EvtChar = dcb.EvtChar;
}

class Win32SerialSystem final : public SerialSystem {
 public:
  explicit Win32SerialSystem(TimerCalls& timer_calls) : timing_(timer_calls) {}

  PortOpening OpenPort(const std::string& name) override {
    PortOpening opening;
    const std::optional<PortDevice> device = ChooseDeviceToOpen(name, ListPorts(), opening);
    if (!device) {
      return opening;
    }
    // No sharing: a second open of the port, by this program or another, fails while this handle lives.
    HANDLE handle = CreateFileA(device->path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      opening.failure = FailureOfCreateFile(error);
      // A folder is refused with "access denied" too.
      const DWORD attributes = GetFileAttributesA(device->path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        opening.failure = OpenFailure::NotASerialPort;
      }
      if (opening.failure == OpenFailure::Other) {
        opening.system_message = "system error " + std::to_string(error);
      }
      return opening;
    }
    // Only a communications device is a serial port.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &dcb)) {
      CloseHandle(handle);
      opening.failure = OpenFailure::NotASerialPort;
      return opening;
    }
    COMMTIMEOUTS timeouts = kShortTimeouts;
    SetCommTimeouts(handle, &timeouts);
    timing_.PortOpened();
    opening.handle = reinterpret_cast<PlatformHandle>(handle);
    opening.failure = OpenFailure::None;
    return opening;
  }

  std::vector<ListedPort> ListPorts() override { return ListSerialPortsIn(SystemPortListing); }

  bool SetQueueSizes(PlatformHandle port, std::uint32_t input_bytes, std::uint32_t output_bytes) override {
    return SetupComm(ToHandle(port), input_bytes, output_bytes) != 0;
  }

  bool GetLineState(PlatformHandle port, LineState& state) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(ToHandle(port), &dcb)) {
      return false;
    }
    FromDcb(dcb, state);
    return true;
  }

  bool SetLineState(PlatformHandle port, const LineState& state) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(ToHandle(port), &dcb)) {
      return false;
    }
    ToDcb(state, dcb);
    return SetCommState(ToHandle(port), &dcb) != 0;
  }

  bool SetTimeouts(PlatformHandle port, const PortTimeouts& timeouts) override {
    COMMTIMEOUTS values{timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutMultiplier,
                        timeouts.ReadTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
                        timeouts.WriteTotalTimeoutConstant};
    return SetCommTimeouts(ToHandle(port), &values) != 0;
  }

  bool Purge(PlatformHandle port, unsigned what) override {
    DWORD flags = 0;
    if (what & PurgeTxAbort)
      flags |= PURGE_TXABORT;
    if (what & PurgeRxAbort)
      flags |= PURGE_RXABORT;
    if (what & PurgeTxClear)
      flags |= PURGE_TXCLEAR;
    if (what & PurgeRxClear)
      flags |= PURGE_RXCLEAR;
    return PurgeComm(ToHandle(port), flags) != 0;
  }

  std::uint32_t BytesWaiting(PlatformHandle port) override {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(ToHandle(port), &errors, &status)) {
      NoteFailure(port);
      return 0;
    }
    CountLineErrors(port, errors);
    return status.cbInQue;
  }

  bool WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                  std::uint32_t& written) override {
    DWORD done = 0;
    const BOOL ok = WriteFile(ToHandle(port), data, count, &done, nullptr);
    written = done;
    if (!ok) {
      NoteFailure(port);
    }
    return ok != 0;
  }

  bool ReadBytes(PlatformHandle port, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) override {
    read = 0;
    if (port == InvalidHandleValue) {
      // No port: nothing can come, but a caller waiting for a reply must not spin a processor. The wait
      // lasts a millisecond, as an empty read does, so a wait for a reply ends on time.
      timing_.WaitForNextMillisecond();
      return false;
    }
    const unsigned long long started = timing_.Counter();
    DWORD done = 0;
    const BOOL ok = ReadFile(ToHandle(port), data, count, &done, nullptr);
    read = done;
    if (!ok) {
      // A read that failed (a removed device fails every one at once) waits for the next millisecond too.
      NoteFailure(port);
      timing_.WaitForNextMillisecond();
    } else if (done == 0 && timing_.MicrosecondsSince(started) < kEmptyReadMinimumMicroseconds) {
      // A driver that ignores the read time-outs and reports no byte at once would make every wait for a
      // reply spin: such a read waits for the next millisecond instead, as the time-outs ask.
      timing_.WaitForNextMillisecond();
    }
    return ok != 0;
  }

  bool ClosePort(PlatformHandle port) override {
    gone_.erase(port);
    line_errors_.erase(port);
    const bool closed = CloseHandle(ToHandle(port)) != 0;
    if (closed) {
      timing_.PortClosed();
    }
    return closed;
  }

  bool DeviceGone(PlatformHandle port) override { return gone_.count(port) != 0; }

  // Windows cannot read back the level of the DTR and RTS outputs: what the line state (DCB) says is the
  // driver's setting, how it drives each line. A line whose control is anything but "disable" (enable,
  // handshake, toggle) is raised by the driver, so it counts as on.
  ModemLines ReadModemLines(PlatformHandle port) override {
    ModemLines lines;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(ToHandle(port), &dcb)) {
      return lines;
    }
    lines.known = true;
    lines.dtr = dcb.fDtrControl != DTR_CONTROL_DISABLE;
    lines.rts = dcb.fRtsControl != RTS_CONTROL_DISABLE;
    return lines;
  }

  // The driver reports each kind of receive error as a flag, cleared when read; every reading of the flags
  // (here and in BytesWaiting, which the link calls between reads) that shows one counts it once, so the
  // counts run from the port's opening as they do on Linux.
  LineErrorCounts ReadLineErrors(PlatformHandle port) override {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(ToHandle(port), &errors, &status)) {
      NoteFailure(port);
      return {};
    }
    CountLineErrors(port, errors);
    LineErrorCounts counts = line_errors_[port];
    counts.known = true;
    return counts;
  }

  std::uint32_t TickCount() override { return timing_.TickCount(); }

  void SleepUntilShortlyBefore(std::uint32_t tick) override { timing_.SleepUntilShortlyBefore(tick); }

  void SleepUntilByteOrShortlyBefore(PlatformHandle port, std::uint32_t tick) override {
    // A synchronous handle cannot wait for a byte without reading it: on an open port the reads' own
    // millisecond time-outs pace the wait. With no port nothing can come, so the whole window is slept.
    if (port == InvalidHandleValue) {
      SleepUntilShortlyBefore(tick);
    }
  }

 private:
  // After a failed call on an open port: remembers it when the failure means the device was removed.
  void NoteFailure(PlatformHandle port) {
    if (port != InvalidHandleValue && MeansDeviceGone(GetLastError())) {
      gone_.insert(port);
    }
  }

  // Adds the receive errors in ClearCommError's flags to the counts of `port`.
  void CountLineErrors(PlatformHandle port, DWORD errors) {
    if ((errors & (CE_FRAME | CE_RXPARITY | CE_OVERRUN | CE_RXOVER | CE_BREAK)) != 0) {
      CountCommErrors(errors, line_errors_[port]);
    }
  }

  Win32Timing timing_;
  // Open handles whose device was removed.
  std::set<PlatformHandle> gone_;
  // The receive errors seen on each open port so far.
  std::map<PlatformHandle, LineErrorCounts> line_errors_;
};

}  // namespace

void CountCommErrors(unsigned long flags, LineErrorCounts& counts) {
  counts.framing += (flags & CE_FRAME) != 0 ? 1 : 0;
  counts.parity += (flags & CE_RXPARITY) != 0 ? 1 : 0;
  counts.overrun += (flags & (CE_OVERRUN | CE_RXOVER)) != 0 ? 1 : 0;
  counts.breaks += (flags & CE_BREAK) != 0 ? 1 : 0;
}

std::unique_ptr<SerialSystem> MakeWin32SerialSystem(TimerCalls& timer_calls) {
  return std::make_unique<Win32SerialSystem>(timer_calls);
}

SerialSystem& SystemSerialBackEnd() {
  static Win32SerialSystem system(SystemTimerCalls());
  return system;
}

}  // namespace korvane::platform
