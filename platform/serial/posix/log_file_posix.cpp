#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/serial/log_file.h"

namespace korvane::platform {

namespace {

std::string NotRegular(mode_t mode) {
  const char* kind = S_ISLNK(mode)                    ? "a symbolic link"
                     : S_ISDIR(mode)                  ? "a folder"
                     : S_ISFIFO(mode)                 ? "a pipe"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : nullptr;
  return kind != nullptr ? std::string("not a regular file: ") + kind : "not a regular file";
}

std::string OpenError(int error) {
  switch (error) {
    case ELOOP:  // O_NOFOLLOW met a symbolic link
      return NotRegular(S_IFLNK);
    case EISDIR:
      return NotRegular(S_IFDIR);
    case ENXIO:  // a pipe nobody reads, or a device without its hardware
      return NotRegular(0);
    default:
      return std::strerror(error);
  }
}

// A file someone else made first (say one left open to everybody in a shared /tmp) would hand them the
// traffic: only the user's own file is written.
std::string NotOwned(uid_t owner) {
  return "it belongs to another user (uid " + std::to_string(owner) + "), not to the user running this";
}

}  // namespace

std::FILE* OpenLogForAppending(const std::string& path, std::string& error) {
  // What is already there and no regular file is not opened at all: opening a device can act on it.
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      error = NotRegular(status.st_mode);
      return nullptr;
    }
    if (status.st_uid != geteuid()) {
      error = NotOwned(status.st_uid);
      return nullptr;
    }
  }
  // Should the path change meanwhile: no link is followed, and no pipe or device makes the open wait.
  const int fd = open(path.c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = OpenError(errno);
    return nullptr;
  }
  // Closes the descriptor and gives the reason why it was not taken.
  const auto refuse = [&](std::string why) -> std::FILE* {
    error = std::move(why);
    close(fd);
    return nullptr;
  };
  if (fstat(fd, &status) != 0) {
    return refuse(std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) {
    return refuse(NotRegular(status.st_mode));
  }
  if (status.st_uid != geteuid()) {
    return refuse(NotOwned(status.st_uid));
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return refuse(std::strerror(errno));
  }
  std::FILE* file = fdopen(fd, "a");
  return file != nullptr ? file : refuse(std::strerror(errno));
}

}  // namespace korvane::platform
