#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Holds flock's exclusive lock on a file while it lives: other programs appending through DurableAppendFile
// wait for it, so their lines and this one never interleave.
class AppendLock {
 public:
  explicit AppendLock(int fd) : fd_(fd) {
    int result = -1;
    do {
      result = flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    held_ = result == 0;
  }
  ~AppendLock() {
    if (held_) {
      (void)flock(fd_, LOCK_UN);
    }
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Whether the file's last byte is a newline (or the file is empty): otherwise its last line was torn, by a
// crash in the middle of a write, and the next line must start on a line of its own.
bool EndsALine(int fd, std::string& error) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (status.st_size == 0) {
    return true;
  }
  char last = '\n';
  if (pread(fd, &last, 1, status.st_size - 1) != 1) {
    error = std::strerror(errno);
    return false;
  }
  return last == '\n';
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
  const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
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
  const AppendLock lock(fd);
  if (!lock.held()) {
    error = std::string("cannot be locked: ") + std::strerror(errno);
    return false;
  }
  error.clear();
  const bool line_ended = EndsALine(fd, error);
  if (!error.empty()) {
    return false;
  }
  // One write of the whole line, so that nothing of another program's line can come between its parts.
  const std::string line = line_ended ? text : "\n" + text;
  ssize_t written = -1;
  do {
    written = write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (static_cast<std::size_t>(written) != line.size()) {
    error = "only " + std::to_string(written) + " of " + std::to_string(line.size()) + " bytes written";
    return false;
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
