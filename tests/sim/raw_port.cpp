/*
 * Opens a terminal raw at 9600 baud with exclusive access, and sends and collects bytes with
 * controlled timing. Exchange is Send followed by Receive, so the reply window starts after the
 * last byte has been written. The descriptor is non-blocking; waiting is done in poll against a
 * deadline.
 */
#include "tests/sim/raw_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace korvane::sim::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kReplyWindow = std::chrono::milliseconds(200);

}  // namespace

RawPort::RawPort(const std::string& path) {
  // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK
  // keeps open from waiting for a carrier.
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  termios settings{};
  if (::ioctl(fd_, TIOCEXCL) != 0 || ::tcgetattr(fd_, &settings) != 0) {
    // Saved first, because close may overwrite errno before the message is built.
    const int error = errno;
    ::close(fd_);
    throw std::runtime_error("cannot set up " + path + " as a terminal: " + std::strerror(error));
  }
  ::cfmakeraw(&settings);
  ::cfsetispeed(&settings, B9600);
  ::cfsetospeed(&settings, B9600);
  ::tcsetattr(fd_, TCSANOW, &settings);
}

RawPort::~RawPort() {
  // Exclusive mode belongs to the terminal, not to this descriptor, so it can outlive the close
  // unless it is cleared here.
  if (clear_exclusive_on_close_) {
    ::ioctl(fd_, TIOCNXCL);
  }
  ::close(fd_);
}

int OpenError(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  ::close(fd);
  return 0;
}

// One write per byte, with the pause between bytes but not before the first or after the last:
// four bytes at 10 ms take about 30 ms.
void RawPort::Send(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds gap) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      std::this_thread::sleep_for(gap);
    }
    if (::write(fd_, &bytes[i], 1) != 1) {
      throw std::runtime_error(std::string("write to port failed: ") + std::strerror(errno));
    }
  }
}

std::vector<std::uint8_t> RawPort::Receive(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<std::uint8_t> received;
  while (received.size() < count) {
    // The deadline covers the whole call, so a byte that arrives does not extend the wait for the
    // next one.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd fd{fd_, POLLIN, 0};
    if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) {
      break;
    }
    std::uint8_t byte = 0;
    if (::read(fd_, &byte, 1) == 1) {
      received.push_back(byte);
    }
  }
  return received;
}

std::vector<std::uint8_t> RawPort::Exchange(const std::vector<std::uint8_t>& bytes,
                                            std::size_t expected_replies) {
  Send(bytes);
  return Receive(expected_replies, kReplyWindow);
}

}  // namespace korvane::sim::testing
