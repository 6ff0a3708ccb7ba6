#include "platform/serial/posix/port_lock_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>

namespace korvane::platform {

namespace {

constexpr char kLockPrefix[] = "LCK..";
// More than any lock file in the usual format holds; a longer text names no process id anyway.
constexpr std::size_t kLockTextLimit = 64;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// How long an empty lock file counts as one whose writer is still writing it.
constexpr int kFreshEmptyLockSeconds = 5;
// A process id kept as a binary number, as some older programs write it: the four bytes of a C int.
constexpr std::size_t kBinaryProcessIdBytes = 4;

// What a lock file holds, read without following a symbolic link.
struct LockFileContent {
  std::string text;
  bool fresh = false;  // changed within the last kFreshEmptyLockSeconds
};

// The lock file at `path`; nothing when it cannot be read (`error` says why).
std::optional<LockFileContent> ReadLockFile(const std::string& path, int& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  char buffer[kLockTextLimit];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  error = errno;
  struct stat status {};
  const bool stated = fstat(fd, &status) == 0;
  close(fd);
  if (count < 0) {
    return std::nullopt;
  }
  LockFileContent content{std::string(buffer, static_cast<std::size_t>(count))};
  const time_t now = time(nullptr);
  content.fresh = stated && status.st_mtime <= now + 1 && now - status.st_mtime < kFreshEmptyLockSeconds;
  return content;
}

bool IsDecimalOrBlank(char c) {
  return (c >= '0' && c <= '9') || IsBlank(c);
}

}  // namespace

bool ProcessAlive(pid_t pid) {
  // EPERM: the process exists but belongs to another user.
  return kill(pid, 0) == 0 || errno != ESRCH;
}

std::string LockFileNameOfResolvedDevice(const std::string& resolved_path, const std::string& devices) {
  std::string name;
  const std::string folder = devices + "/";
  if (resolved_path.rfind(folder, 0) == 0) {
    name = resolved_path.substr(folder.size());
    for (char& c : name) {
      c = c == '/' ? '_' : c;
    }
  } else {
    name = resolved_path.substr(resolved_path.find_last_of('/') + 1);
  }
  return name.empty() ? std::string() : kLockPrefix + name;
}

std::optional<std::string> LockFileNameOfDevice(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    return std::nullopt;
  }
  std::string name = LockFileNameOfResolvedDevice(resolved.get());
  if (name.empty()) {
    return std::nullopt;
  }
  return name;
}

std::optional<pid_t> ProcessIdInLockText(const std::string& text) {
  if (text.size() == kBinaryProcessIdBytes && !std::all_of(text.begin(), text.end(), IsDecimalOrBlank)) {
    int value = 0;
    std::memcpy(&value, text.data(), sizeof value);
    return value > 0 ? std::optional<pid_t>(value) : std::nullopt;
  }
  std::size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) {
    ++at;
  }
  long long value = 0;
  std::size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
    value = value * 10 + (text[at] - '0');
    if (value > INT_MAX) {
      return std::nullopt;
    }
  }
  // After the digits: nothing, or a blank and then anything (a program's name, a user's, a host's).
  if (digits == 0 || value <= 0 || (at != text.size() && !IsBlank(text[at]))) {
    return std::nullopt;
  }
  return static_cast<pid_t>(value);
}

std::string LockText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

std::string ProgramNameOf(pid_t pid, const std::string& processes) {
  std::string program;
  std::ifstream comm(processes + "/" + std::to_string(pid) + "/comm");
  std::getline(comm, program);
  return program;
}

LockFileReading ReadLockFileAt(const std::string& path) {
  LockFileReading reading;
  int error = 0;
  const std::optional<LockFileContent> content = ReadLockFile(path, error);
  reading.exists = content || error != ENOENT;
  reading.being_written = content && content->text.empty() && content->fresh;
  reading.pid = content ? ProcessIdInLockText(content->text) : std::nullopt;
  return reading;
}

std::string DescribeLockHolder(pid_t pid) {
  std::string program = ProgramNameOf(pid);
  if (program.empty()) {
    program = "another program";
  }
  return program + " (pid " + std::to_string(pid) + ")";
}

std::string ChooseLockFolder(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    struct stat status {};
    if (stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      return folder;
    }
  }
  return {};
}

std::string PortLocks::LockPath(const std::string& device) const {
  const std::string folder = ChooseLockFolder(folders_);
  const std::optional<std::string> name = LockFileNameOfDevice(device);
  if (folder.empty() || !name) {
    return {};
  }
  return folder + "/" + *name;
}

std::string PortLocks::HolderOf(const std::string& path) {
  const LockFileReading reading = ReadLockFileAt(path);
  if (!reading.exists) {
    return {};
  }
  // Another program makes its lock file and then writes its process id into it: an empty one that new is
  // still being written, and its writer holds the port.
  if (reading.being_written) {
    return "another program (its lock file is being written)";
  }
  // A file that cannot be read, or holds no process id, names no holder: it counts as stale like one whose
  // process has ended (removing it may fail, and the port is then used without a lock file of its own).
  const std::optional<pid_t> pid = reading.pid;
  if (pid) {
    bool alive = false;
    if (*pid == getpid()) {
      // This process's own id: live if this process wrote it for a port it has open; otherwise it was left by
      // an earlier process that had the same id.
      alive = std::any_of(held_.begin(), held_.end(), [&](const auto& held) { return held.second == path; });
    } else {
      alive = ProcessAlive(*pid);
    }
    if (alive) {
      return DescribeLockHolder(*pid);
    }
  }
  (void)unlink(path.c_str());
  return {};
}

std::string PortLocks::HolderBeforeOpen(const std::string& device) {
  const std::string path = LockPath(device);
  return path.empty() ? std::string() : HolderOf(path);
}

std::string PortLocks::TakeAfterOpen(const std::string& device, int fd) {
  const std::string path = LockPath(device);
  if (path.empty()) {
    return {};
  }
  // The whole file is written under a name of its own and then linked to the lock file's name, which fails
  // when that name exists: of two programs that try at once, exactly one wins, and no program ever reads a
  // half-written lock file of ours.
  std::string temporary = path.substr(0, path.find_last_of('/') + 1) + "LTMP.XXXXXX";
  const int temporary_fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (temporary_fd < 0) {
    return {};  // a folder that cannot be written: no lock file
  }
  const std::string text = LockText(getpid());
  const bool written = fchmod(temporary_fd, 0644) == 0 &&
                       write(temporary_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(temporary_fd);
  std::string holder;
  // A stale lock file that appeared in the meantime is removed and the link tried again, a few times at most:
  // one that cannot be removed leaves the port without a lock file of its own.
  for (int attempt = 0; written && attempt < 3; ++attempt) {
    if (link(temporary.c_str(), path.c_str()) == 0) {
      held_[fd] = path;
      break;
    }
    if (errno != EEXIST) {
      break;
    }
    holder = HolderOf(path);
    if (!holder.empty()) {
      break;
    }
  }
  (void)unlink(temporary.c_str());
  return holder;
}

void PortLocks::Release(int fd) {
  const auto found = held_.find(fd);
  if (found == held_.end()) {
    return;
  }
  const std::string path = found->second;
  held_.erase(found);
  int error = 0;
  const std::optional<LockFileContent> content = ReadLockFile(path, error);
  if (content && ProcessIdInLockText(content->text) == getpid()) {
    (void)unlink(path.c_str());
  }
}

}  // namespace korvane::platform
