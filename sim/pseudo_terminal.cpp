/*
 * Opens a pseudo-terminal pair and puts both ends in raw mode. The slave can be opened only after
 * the master has been granted and unlocked, which fixes the order of the constructor. A failed
 * system call there is thrown as std::system_error, after closing what was open.
 */
#include "sim/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace korvane::sim {
namespace {

// Reads errno, so call it straight after the failing call, before anything else can change it.
[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

void MakeRaw(int fd, const char* which) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    ThrowErrno(which);
  }
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (::cfsetispeed(&settings, B9600) != 0 || ::cfsetospeed(&settings, B9600) != 0 ||
      ::tcsetattr(fd, TCSANOW, &settings) != 0) {
    ThrowErrno(which);
  }
}

PseudoTerminal::PseudoTerminal() {
  master_fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0) {
    ThrowErrno("posix_openpt");
  }
  try {
    if (::grantpt(master_fd_) != 0 || ::unlockpt(master_fd_) != 0) {
      ThrowErrno("grantpt/unlockpt");
    }
    char name[256];
    if (::ptsname_r(master_fd_, name, sizeof name) != 0) {
      ThrowErrno("ptsname");
    }
    slave_path_ = name;
    slave_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ < 0) {
      ThrowErrno("open pseudo-terminal slave");
    }
    // On Linux the master's terminal settings are those of the slave's line discipline, which is where
    // the bytes in both directions are processed; setting both keeps other systems right as well.
    MakeRaw(master_fd_, "raw mode on pseudo-terminal master");
    MakeRaw(slave_fd_, "raw mode on pseudo-terminal slave");
    // O_NONBLOCK is added to the flags just read, so the others stay as they were.
    const int flags = ::fcntl(master_fd_, F_GETFL);
    if (flags < 0 || ::fcntl(master_fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
      ThrowErrno("non-blocking pseudo-terminal master");
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the descriptors are closed
    // here; slave_fd_ is still -1 if its open failed or was never reached.
    if (slave_fd_ >= 0) {
      ::close(slave_fd_);
    }
    ::close(master_fd_);
    throw;
  }
}

PseudoTerminal::~PseudoTerminal() {
  ::close(slave_fd_);
  ::close(master_fd_);
}

}  // namespace korvane::sim
