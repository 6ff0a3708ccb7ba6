// The serial and timing calls on Linux: termios for the line, the modem-control ioctls for DTR and RTS (set
// and read back), the driver's count of receive errors, lock files, flock and TIOCEXCL for exclusive access,
// low-latency mode where the driver has it, poll for reads that give up after a millisecond, the monotonic
// clock for the tick counter and for sleeps that end shortly before a given tick.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/serial/port_listing.h"
#include "platform/serial/posix/port_lock_posix.h"
#include "platform/serial/posix/serial_system_posix.h"
#include "platform/serial/posix/usb_serial_chips_posix.h"
#include "platform/serial/serial_system.h"

namespace korvane::platform {

namespace {

struct BaudMapping {
  std::uint32_t baud;
  speed_t speed;
};

constexpr BaudMapping kBaudRates[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedForBaud(std::uint32_t baud, speed_t& speed) {
  for (const auto& mapping : kBaudRates) {
    if (mapping.baud == baud) {
      speed = mapping.speed;
      return true;
    }
  }
  return false;
}

std::uint32_t BaudForSpeed(speed_t speed) {
  for (const auto& mapping : kBaudRates) {
    if (mapping.speed == speed) {
      return mapping.baud;
    }
  }
  return 0;
}

constexpr std::uint64_t kNanosecondsPerMillisecond = 1'000'000;
// How long before the tick it was asked for a sleep ends. Above the kernel's usual timer slack (50 us) and
// wake-up latency on an idle processor, so the caller's last readings of the counter still see the tick
// arrive; small enough that reading the counter until then costs little.
constexpr std::uint64_t kWakeBeforeTickNs = 200'000;

std::uint64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

timespec ToTimespec(std::uint64_t ns) {
  return timespec{static_cast<time_t>(ns / 1'000'000'000u), static_cast<long>(ns % 1'000'000'000u)};
}

// When a sleep until shortly before `tick` should end on the monotonic clock; false when there is nothing
// worth sleeping for (the tick is too close, has passed, or lies 2^31 ms or more ahead).
bool WakeTimeFor(std::uint32_t tick, std::uint64_t& wake_ns) {
  const std::uint64_t now_ns = MonotonicNanoseconds();
  const std::uint64_t now_ms = now_ns / kNanosecondsPerMillisecond;
  const auto ms_ahead = static_cast<std::int32_t>(tick - static_cast<std::uint32_t>(now_ms));
  if (ms_ahead <= 0) {
    return false;
  }
  // TickCount() first reads `tick` when the clock crosses this millisecond boundary.
  const std::uint64_t tick_ns = (now_ms + static_cast<std::uint64_t>(ms_ahead)) * kNanosecondsPerMillisecond;
  if (tick_ns - now_ns <= kWakeBeforeTickNs) {
    return false;
  }
  wake_ns = tick_ns - kWakeBeforeTickNs;
  return true;
}

void SleepOneMillisecond() {
  timespec pause{0, 1'000'000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

int Descriptor(PlatformHandle port) {
  return static_cast<int>(port);
}

// Why open() refused a device.
OpenFailure FailureOfOpen(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EIO:  // a serial device node with no hardware behind it
      return OpenFailure::NoSuchDevice;
    case EACCES:
    case EPERM:
      return OpenFailure::PermissionDenied;
    case EBUSY:  // held for exclusive use by another program
      return OpenFailure::InUse;
    case EISDIR:
      return OpenFailure::NotASerialPort;
    default:
      return OpenFailure::Other;
  }
}

PortOpening Failed(PortOpening opening, OpenFailure failure, int error = 0) {
  opening.failure = failure;
  if (failure == OpenFailure::Other && error != 0) {
    opening.system_message = std::strerror(error);
  }
  return opening;
}

// The errors a tty gives once its hardware is gone (a USB adapter unplugged, a pseudo-terminal whose other
// side closed).
bool MeansDeviceGone(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

void SetModemLine(int fd, int line, bool asserted) {
  // A pseudo-terminal has no modem lines; like every configuration result, a failure here is ignored.
  (void)ioctl(fd, asserted ? TIOCMBIS : TIOCMBIC, &line);
}

PortOpening InUseBy(PortOpening opening, const std::string& holder) {
  opening.holder = holder;
  return Failed(opening, OpenFailure::InUse);
}

class PosixSerialSystem final : public SerialSystem {
 public:
  PosixSerialSystem(PosixPortPaths paths, SerialSettingsCalls calls)
      : locks_(paths.lock_folders), usb_devices_(std::move(paths.usb_devices)), calls_(std::move(calls)) {}

  PortOpening OpenPort(const std::string& name) override {
    PortOpening opening;
    const std::optional<PortDevice> device = ChooseDeviceToOpen(name, ListPorts(), opening);
    if (!device) {
      return opening;
    }
    if (const std::string holder = locks_.HolderBeforeOpen(device->path); !holder.empty()) {
      return InUseBy(opening, holder);
    }
    // O_NONBLOCK keeps the open from waiting for carrier and a write from ever blocking the window thread.
    const int fd = open(device->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      opening = Failed(opening, FailureOfOpen(error), error);
      if (opening.failure == OpenFailure::NoSuchDevice) {
        if (const std::string family = UsbSerialChipWithoutTty(usb_devices_); !family.empty()) {
          opening.hint = NoDeviceHint(family);
        }
      }
      return opening;
    }
    termios settings{};
    // Only a terminal device is a serial port: a regular file, /dev/null or a pipe is refused here.
    if (!isatty(fd) || tcgetattr(fd, &settings) != 0) {
      close(fd);
      return Failed(opening, OpenFailure::NotASerialPort);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(fd);
      return Failed(opening, error == EWOULDBLOCK ? OpenFailure::InUse : OpenFailure::Other, error);
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
      const int error = errno;
      close(fd);
      return Failed(opening, OpenFailure::Other, error);
    }
    if (const std::string holder = locks_.TakeAfterOpen(device->path, fd); !holder.empty()) {
      (void)ioctl(fd, TIOCNXCL);
      close(fd);
      return InUseBy(opening, holder);
    }
    opening.low_latency = RequestLowLatency(fd, calls_);
    LineState initial;
    initial.Binary = true;
    shadow_[fd] = initial;
    opening.handle = fd;
    opening.failure = OpenFailure::None;
    return opening;
  }

  std::vector<ListedPort> ListPorts() override { return ListSerialPortsIn(SystemPortListing); }

  bool SetQueueSizes(PlatformHandle port, std::uint32_t, std::uint32_t) override {
    // The kernel sizes its own tty buffers; the request is accepted for any open port.
    return shadow_.count(Descriptor(port)) != 0;
  }

  bool GetLineState(PlatformHandle port, LineState& state) override {
    const int fd = Descriptor(port);
    auto found = shadow_.find(fd);
    termios settings{};
    if (found == shadow_.end() || tcgetattr(fd, &settings) != 0) {
      return false;
    }
    // Members that termios does not hold come from what was last set on this handle.
    state = found->second;
    state.BaudRate = BaudForSpeed(cfgetospeed(&settings));
    switch (settings.c_cflag & CSIZE) {
      case CS5:
        state.ByteSize = 5;
        break;
      case CS6:
        state.ByteSize = 6;
        break;
      case CS7:
        state.ByteSize = 7;
        break;
      default:
        state.ByteSize = 8;
        break;
    }
    if ((settings.c_cflag & PARENB) == 0) {
      state.Parity = NoParity;
    } else {
      state.Parity = (settings.c_cflag & PARODD) != 0 ? OddParity : EvenParity;
    }
    state.StopBits = (settings.c_cflag & CSTOPB) != 0 ? TwoStopBits : OneStopBit;
    state.ParityCheck = (settings.c_iflag & INPCK) != 0;
    state.OutxCtsFlow = (settings.c_cflag & CRTSCTS) != 0;
    state.OutX = (settings.c_iflag & IXON) != 0;
    state.InX = (settings.c_iflag & IXOFF) != 0;
    state.XonChar = static_cast<char>(settings.c_cc[VSTART]);
    state.XoffChar = static_cast<char>(settings.c_cc[VSTOP]);
    return true;
  }

  bool SetLineState(PlatformHandle port, const LineState& state) override {
    const int fd = Descriptor(port);
    auto found = shadow_.find(fd);
    termios settings{};
    speed_t speed = B0;
    if (found == shadow_.end() || tcgetattr(fd, &settings) != 0 || !SpeedForBaud(state.BaudRate, speed)) {
      return false;
    }
    // Always raw: bytes pass unchanged in both directions, nothing is echoed or interpreted.
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                               IXON | IXOFF | IXANY | INPCK | IGNPAR);
    if (state.OutX)
      settings.c_iflag |= IXON;
    if (state.InX)
      settings.c_iflag |= IXOFF;
    if (state.ParityCheck)
      settings.c_iflag |= INPCK;
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    settings.c_cflag |= CLOCAL | CREAD;
    switch (state.ByteSize) {
      case 5:
        settings.c_cflag |= CS5;
        break;
      case 6:
        settings.c_cflag |= CS6;
        break;
      case 7:
        settings.c_cflag |= CS7;
        break;
      default:
        settings.c_cflag |= CS8;
        break;
    }
    if (state.Parity == OddParity)
      settings.c_cflag |= PARENB | PARODD;
    if (state.Parity == EvenParity)
      settings.c_cflag |= PARENB;
    if (state.StopBits != OneStopBit)
      settings.c_cflag |= CSTOPB;
    if (state.OutxCtsFlow || state.RtsControl == RtsControlHandshake)
      settings.c_cflag |= CRTSCTS;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    settings.c_cc[VSTART] = static_cast<cc_t>(state.XonChar);
    settings.c_cc[VSTOP] = static_cast<cc_t>(state.XoffChar);
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
      return false;
    }
    if (state.DtrControl != DtrControlHandshake) {
      SetModemLine(fd, TIOCM_DTR, state.DtrControl == DtrControlEnable);
    }
    if (state.RtsControl == RtsControlDisable || state.RtsControl == RtsControlEnable) {
      SetModemLine(fd, TIOCM_RTS, state.RtsControl == RtsControlEnable);
    }
    found->second = state;
    return true;
  }

  bool SetTimeouts(PlatformHandle port, const PortTimeouts&) override {
    // Reads here always give up after about a millisecond (see ReadBytes), which is what the short read
    // time-outs ask for; writes never block. There is nothing further to store.
    return shadow_.count(Descriptor(port)) != 0;
  }

  bool Purge(PlatformHandle port, unsigned what) override {
    const int fd = Descriptor(port);
    if (shadow_.count(fd) == 0) {
      return false;
    }
    const bool input = (what & (PurgeRxClear | PurgeRxAbort)) != 0;
    const bool output = (what & (PurgeTxClear | PurgeTxAbort)) != 0;
    if (input && output)
      return tcflush(fd, TCIOFLUSH) == 0;
    if (input)
      return tcflush(fd, TCIFLUSH) == 0;
    if (output)
      return tcflush(fd, TCOFLUSH) == 0;
    return true;
  }

  std::uint32_t BytesWaiting(PlatformHandle port) override {
    const int fd = Descriptor(port);
    int waiting = 0;
    if (shadow_.count(fd) == 0 || ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0) {
      return 0;
    }
    return static_cast<std::uint32_t>(waiting);
  }

  bool WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                  std::uint32_t& written) override {
    written = 0;
    const int fd = Descriptor(port);
    if (shadow_.count(fd) == 0) {
      return false;
    }
    const ssize_t result = write(fd, data, count);
    if (result < 0) {
      if (MeansDeviceGone(errno)) {
        gone_.insert(fd);
      }
      return false;
    }
    written = static_cast<std::uint32_t>(result);
    return true;
  }

  bool ReadBytes(PlatformHandle port, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) override {
    read = 0;
    const int fd = Descriptor(port);
    if (shadow_.count(fd) == 0) {
      // No port: nothing can come, but a caller waiting for a reply must not spin a processor.
      SleepOneMillisecond();
      return false;
    }
    pollfd request{fd, POLLIN, 0};
    const int ready = poll(&request, 1, 1);
    if (ready <= 0) {
      return ready == 0;
    }
    if ((request.revents & POLLIN) != 0) {
      const ssize_t result = ::read(fd, data, count);
      if (result > 0) {
        read = static_cast<std::uint32_t>(result);
        return true;
      }
      // Readable but nothing to read (0 bytes), or an I/O error: the device has gone away. A read that was
      // merely interrupted or raced another reader is not taken for that.
      if (result == 0 || MeansDeviceGone(errno)) {
        gone_.insert(fd);
      }
    } else if ((request.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      gone_.insert(fd);
    }
    // The other end has gone away (hang-up or error): poll reports that at once, every time, so pause
    // here rather than let the caller's wait loop spin.
    SleepOneMillisecond();
    return false;
  }

  bool ClosePort(PlatformHandle port) override {
    const int fd = Descriptor(port);
    if (shadow_.erase(fd) == 0) {
      return false;
    }
    gone_.erase(fd);
    locks_.Release(fd);
    (void)ioctl(fd, TIOCNXCL);
    return close(fd) == 0;
  }

  bool DeviceGone(PlatformHandle port) override {
    const int fd = Descriptor(port);
    if (gone_.count(fd) != 0) {
      return true;
    }
    if (shadow_.count(fd) == 0) {
      return false;
    }
    // Asked between exchanges too: a hang-up shows in a poll that does not wait, without reading anything.
    pollfd request{fd, POLLIN, 0};
    if (poll(&request, 1, 0) > 0 && (request.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      gone_.insert(fd);
      return true;
    }
    return false;
  }

  ModemLines ReadModemLines(PlatformHandle port) override {
    const int fd = Descriptor(port);
    int lines = 0;
    // A pseudo-terminal has no modem lines and refuses the request.
    if (shadow_.count(fd) == 0 || ioctl(fd, TIOCMGET, &lines) != 0) {
      return {};
    }
    return {true, (lines & TIOCM_DTR) != 0, (lines & TIOCM_RTS) != 0};
  }

  LineErrorCounts ReadLineErrors(PlatformHandle port) override {
    const int fd = Descriptor(port);
    serial_icounter_struct counts{};
    // Only drivers that count the line's events answer (the built-in UARTs and most USB serial drivers); a
    // pseudo-terminal does not.
    if (shadow_.count(fd) == 0 || ioctl(fd, TIOCGICOUNT, &counts) != 0) {
      return {};
    }
    return {true, static_cast<std::uint32_t>(counts.frame), static_cast<std::uint32_t>(counts.parity),
            static_cast<std::uint32_t>(counts.overrun), static_cast<std::uint32_t>(counts.brk)};
  }

  std::uint32_t TickCount() override {
    // Wraps every 49.7 days, as callers expect.
    return static_cast<std::uint32_t>(MonotonicNanoseconds() / kNanosecondsPerMillisecond);
  }

  void SleepUntilShortlyBefore(std::uint32_t tick) override {
    std::uint64_t wake_ns = 0;
    if (!WakeTimeFor(tick, wake_ns)) {
      return;
    }
    const timespec wake = ToTimespec(wake_ns);
    // An absolute wake-up time: a signal that interrupts the sleep does not stretch it when it resumes.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
  }

  void SleepUntilByteOrShortlyBefore(PlatformHandle port, std::uint32_t tick) override {
    const int fd = Descriptor(port);
    if (shadow_.count(fd) == 0) {
      SleepUntilShortlyBefore(tick);
      return;
    }
    std::uint64_t wake_ns = 0;
    if (!WakeTimeFor(tick, wake_ns)) {
      return;
    }
    pollfd request{fd, POLLIN, 0};
    for (;;) {
      const std::uint64_t now_ns = MonotonicNanoseconds();
      if (now_ns >= wake_ns) {
        return;
      }
      const timespec timeout = ToTimespec(wake_ns - now_ns);
      // Returns when a byte is waiting, and also at once on a hang-up, which the next read then reports.
      if (ppoll(&request, 1, &timeout, nullptr) >= 0 || errno != EINTR) {
        return;
      }
    }
  }

 private:
  PortLocks locks_;
  std::string usb_devices_;
  SerialSettingsCalls calls_;
  // What was last set on each open handle, for the members termios cannot hold.
  std::map<int, LineState> shadow_;
  // Open handles whose device has gone away.
  std::set<int> gone_;
};

}  // namespace

std::unique_ptr<SerialSystem> MakePosixSerialSystem(PosixPortPaths paths, SerialSettingsCalls calls) {
  return std::make_unique<PosixSerialSystem>(std::move(paths), std::move(calls));
}

namespace {

// The system's folders; KORVANE_LOCK_DIR names another folder for the lock files (for tests, which must not
// write into the system's).
PosixPortPaths SystemPortPaths() {
  PosixPortPaths paths;
  if (const char* folder = std::getenv("KORVANE_LOCK_DIR"); folder != nullptr && folder[0] != '\0') {
    paths.lock_folders = {folder};
  }
  return paths;
}

}  // namespace

SerialSystem& SystemSerialBackEnd() {
  static PosixSerialSystem system(SystemPortPaths(), SystemSerialSettingsCalls());
  return system;
}

}  // namespace korvane::platform
