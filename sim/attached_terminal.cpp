#include "sim/attached_terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "sim/pseudo_terminal.h"

namespace korvane::sim {
namespace {

// Linux numbers the slave sides of pseudo-terminals from /dev/ptmx with these major numbers.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

bool IsPtySlave(const struct stat& status) {
  return S_ISCHR(status.st_mode) && major(status.st_rdev) >= kFirstPtySlaveMajor &&
         major(status.st_rdev) <= kLastPtySlaveMajor;
}

[[noreturn]] void Refuse(const std::string& path) {
  throw std::system_error(ENOTTY, std::generic_category(), path + " is not a pseudo-terminal slave");
}

}  // namespace

AttachedTerminal::AttachedTerminal(const std::string& slave_path) : path_(slave_path) {
  struct stat status {};
  if (::stat(slave_path.c_str(), &status) != 0) {
    throw std::system_error(errno, std::generic_category(), slave_path);
  }
  if (!IsPtySlave(status)) {
    Refuse(slave_path);
  }
  fd_ = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    throw std::system_error(errno, std::generic_category(), "open " + slave_path);
  }
  try {
    // The path may have been swapped between the look and the open: the open device is checked again.
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0 || !IsPtySlave(opened)) {
      Refuse(slave_path);
    }
    MakeRaw(fd_, "raw mode on the attached pseudo-terminal");
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

AttachedTerminal::~AttachedTerminal() {
  ::close(fd_);
}

}  // namespace korvane::sim
