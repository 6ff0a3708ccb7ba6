// The serial and timing calls on Windows: the kernel's communications API on a synchronous handle, and the
// performance counter for a millisecond tick with the wrapping 32-bit behaviour callers expect.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/port_listing.h"
#include "platform/serial_system.h"

namespace korvane::platform {

namespace {

// Undoes the cast OpenPort makes when it hands out a handle. Nothing is checked here, so an
// invalid value goes on to the system call; ReadBytes tests for it first.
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
    // For this kind OpenPort adds the system's error number to the result.
    default:
      return OpenFailure::Other;
  }
}

// Sets just the fields LineState carries. The others, DCBlength among them, keep what `dcb` held,
// which is why SetLineState fills it from the port first.
void ToDcb(const LineState& state, DCB& dcb) {
  dcb.BaudRate = state.BaudRate;
  dcb.fBinary = state.Binary;
  dcb.fParity = state.ParityCheck;
  dcb.fOutxCtsFlow = state.OutxCtsFlow;
  dcb.fOutxDsrFlow = state.OutxDsrFlow;
  // The DCB field is two bits wide, so the mask keeps the value in range: 5 would become 1. The
  // same goes for fRtsControl.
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

// The mirror of ToDcb. The two must list the same fields, or a setting would be lost when a caller
// reads the state, changes it and writes it back.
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

// Handles are synchronous, so reads and writes hold the calling thread until they finish or time
// out. The object keeps no list of open ports: a handle belongs to the caller from OpenPort until
// ClosePort. Its one field is the counter frequency, which is set in the constructor.
class Win32SerialSystem final : public SerialSystem {
 public:
  Win32SerialSystem() {
    LARGE_INTEGER frequency{};
    // The frequency is fixed while the system runs, so one reading serves every later TickCount.
    QueryPerformanceFrequency(&frequency);
    frequency_ = static_cast<unsigned long long>(frequency.QuadPart);
  }

  PortOpening OpenPort(const std::string& name) override {
    PortOpening opening;
    // The ports are listed afresh for each open, so an adapter plugged in since the last one can
    // be found.
    const std::optional<PortDevice> device = DeviceForPortName(name, ListPorts());
    if (!device) {
      opening.device.shown = name;
      return opening;
    }
    opening.device = *device;
    // No sharing: a second open of the port, by this program or another, fails while this handle lives.
    HANDLE handle = CreateFileA(device->path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // Taken at once, because GetFileAttributesA below may overwrite the last error.
      const DWORD error = GetLastError();
      opening.failure = FailureOfCreateFile(error);
      // A folder is refused with "access denied" too.
      const DWORD attributes = GetFileAttributesA(device->path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        opening.failure = OpenFailure::NotASerialPort;
      }
      // Tested after the folder check, so that a folder is reported without an error number.
      if (opening.failure == OpenFailure::Other) {
        opening.system_message = "system error " + std::to_string(error);
      }
      return opening;
    }
    // Only a communications device is a serial port.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // FILE_TYPE_CHAR also covers devices such as consoles; it is GetCommState succeeding that
    // shows a communications device.
    if (GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &dcb)) {
      // The handle is exclusive, so keeping it would block later opens of the device.
      CloseHandle(handle);
      opening.failure = OpenFailure::NotASerialPort;
      return opening;
    }
    COMMTIMEOUTS timeouts = kShortTimeouts;
    // Replaces the timeouts the port came with; if those were all zero, ReadFile would wait until
    // every requested byte had arrived.
    SetCommTimeouts(handle, &timeouts);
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
    // Starts from the port's present settings, so that the DCB fields LineState does not carry are
    // written back unchanged.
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
    // Filled by position, so the order must stay that of COMMTIMEOUTS. These values replace the
    // short ones OpenPort set.
    COMMTIMEOUTS values{timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutMultiplier,
                        timeouts.ReadTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
                        timeouts.WriteTotalTimeoutConstant};
    return SetCommTimeouts(ToHandle(port), &values) != 0;
  }

  bool Purge(PlatformHandle port, unsigned what) override {
    // Translated bit by bit, so the interface's own flag values need not equal those of Windows.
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
    // ClearCommError also resets the port's error state, and the errors it reports are dropped
    // here. A failed call reads as 0, the same as an empty queue.
    return ClearCommError(ToHandle(port), &errors, &status) ? status.cbInQue : 0;
  }

  bool WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                  std::uint32_t& written) override {
    DWORD done = 0;
    // A write that times out can still succeed with fewer bytes sent, so callers must compare
    // `written` with `count`.
    const BOOL ok = WriteFile(ToHandle(port), data, count, &done, nullptr);
    written = done;
    return ok != 0;
  }

  bool ReadBytes(PlatformHandle port, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) override {
    read = 0;
    if (port == InvalidHandleValue) {
      // No port: nothing can come, but a caller waiting for a reply must not spin a processor.
      Sleep(1);
      return false;
    }
    DWORD done = 0;
    // A timeout is a success with `read` at 0; false means the call itself failed.
    const BOOL ok = ReadFile(ToHandle(port), data, count, &done, nullptr);
    read = done;
    // A failing read, on an unplugged adapter for example, can return at once, so the pause keeps
    // a retrying caller from spinning.
    if (!ok) {
      Sleep(1);
    }
    return ok != 0;
  }

  bool ClosePort(PlatformHandle port) override { return CloseHandle(ToHandle(port)) != 0; }

  std::uint32_t TickCount() override {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // With 10,000,000 counts a second, 25,000,000 counts give 2 * 1000 from the whole seconds and
    // 500 from the remainder: 2500 ms.
    const auto ticks = static_cast<unsigned long long>(counter.QuadPart);
    // Whole seconds and the remainder apart, so the multiplication cannot overflow.
    const unsigned long long milliseconds =
        ticks / frequency_ * 1000ull + ticks % frequency_ * 1000ull / frequency_;
    // The cut to 32 bits makes the tick wrap about every 49.7 days, so intervals must be taken by
    // unsigned subtraction.
    return static_cast<std::uint32_t>(milliseconds);
  }

 private:
  unsigned long long frequency_ = 1;
};

}  // namespace

SerialSystem& SystemSerialBackEnd() {
  // Built on the first call and kept until the program ends. Serial() comes here only while no
  // other system is installed.
  static Win32SerialSystem system;
  return system;
}

}  // namespace korvane::platform
