#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/console/durable_file.h"

namespace korvane::platform {

namespace {

// Makes every missing folder of `folder` with mode 0700.
bool MakeFolders(const std::string& folder, std::string& error) {
  if (folder.empty()) {
    return true;
  }
  std::size_t position = 0;
  while (position != std::string::npos) {
    position = folder.find('/', position + 1);
    const std::string part = folder.substr(0, position);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

DurableAppendFile::~DurableAppendFile() {
  if (handle_ != -1) {
    close(static_cast<int>(handle_));
  }
}

bool DurableAppendFile::Open(const std::string& path, std::string& error) {
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash != 0 && !MakeFolders(path.substr(0, slash), error)) {
    return false;
  }
  // O_NOFOLLOW: a link planted at the journal's place does not redirect what the tool writes.
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    error = path + ": not a regular file";
    return false;
  }
  handle_ = fd;
  return true;
}

bool DurableAppendFile::Append(const std::string& text, std::string& error) {
  const int fd = static_cast<int>(handle_);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      error = std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  if (fsync(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

std::string UserStateFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return state;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.local/state";
  }
  return {};
}

char PathSeparator() {
  return '/';
}

}  // namespace korvane::platform
