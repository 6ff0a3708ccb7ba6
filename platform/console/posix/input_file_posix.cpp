/*
 * Reads a whole regular file into memory, up to a size the caller sets. The name is opened once
 * and its kind is judged by fstat on that descriptor, so the file checked is the file read. Each
 * return after a successful open closes the descriptor first.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console/input_file.h"

namespace korvane::platform {

namespace {

// Folders are answered by the caller before this; the last return takes whatever kind is left.
const char* WhyNotRead(mode_t mode) {
  if (S_ISFIFO(mode)) {
    return "it is a FIFO, not a regular file";
  }
  if (S_ISCHR(mode)) {
    return "it is a character device, not a regular file";
  }
  if (S_ISBLK(mode)) {
    return "it is a block device, not a regular file";
  }
  if (S_ISSOCK(mode)) {
    return "it is a socket, not a regular file";
  }
  return "it is not a regular file";
}

}  // namespace

// On false, `content` may still hold bytes read before the failure.
bool ReadRegularFile(const std::string& path, std::size_t largest, std::string& content, bool& too_large,
                     std::string& reason) {
  too_large = false;
  content.clear();
  // O_NONBLOCK: opening a FIFO with no writer, or a terminal, returns at once; the kind is looked at before
  // anything is read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = errno == ENOENT ? "no such file" : std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    // Taken before close(), which may change errno.
    reason = std::strerror(errno);
    close(fd);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    reason = "it is a folder";
    close(fd);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    reason = WhyNotRead(status.st_mode);
    close(fd);
    return false;
  }
  char buffer[16384];
  while (true) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      reason = std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) {
      break;
    }
    content.append(buffer, static_cast<std::size_t>(got));
    // Counts bytes received, not st_size, so a file that grows meanwhile is still stopped. With
    // `largest` 100, 100 bytes pass and 101 fail.
    if (content.size() > largest) {
      too_large = true;
      reason = "it holds more than " + std::to_string(largest) + " bytes";
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

}  // namespace korvane::platform
