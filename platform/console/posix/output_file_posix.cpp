#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console/output_file.h"
#include "platform/console/posix/new_file_posix.h"

namespace korvane::platform {

namespace {

// Links followed before the name is given up on, as the system's own limit for a path.
constexpr int kLargestLinkChain = 40;
constexpr int kTemporaryAttempts = 16;
constexpr int kPartialNames = 1000;

std::string SystemReason() {
  return std::strerror(errno);
}

// "folder" for "folder/name", "." for "name", "/" for "/name".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file `path` names once every symbolic link on the way is followed; a link whose file is not there yet
// gives the name that file will have. Nothing when the chain is too long or a link cannot be read.
bool FollowLinks(const std::string& path, std::string& target, std::string& reason) {
  target = path;
  for (int hop = 0; hop < kLargestLinkChain; ++hop) {
    struct stat status {};
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return true;
    }
    std::vector<char> buffer(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
    const ssize_t length = readlink(target.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
      reason = length < 0 ? SystemReason() : "its symbolic link changed while it was read";
      return false;
    }
    const std::string link(buffer.data(), static_cast<std::size_t>(length));
    target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
  }
  reason = std::strerror(ELOOP);
  return false;
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t written = write(fd, content.data() + done, content.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// A folder's entries on the disk: a rename or a new name in it survives a crash once this returns. Some file
// systems cannot flush a folder and say EINVAL; there is nothing more to do there.
bool FlushFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool flushed = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  close(fd);
  return flushed;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files of earlier writes to `target` that no writer holds any more: names of exactly
// the temporary pattern for this target, regular files of this user whose lock can be taken. A name that
// changes while this looks at it is left alone.
void RemoveAbandonedTemporaries(const std::string& target) {
  const std::string prefix = NameOf(OutputTemporaryPrefix(target));
  DIR* folder = opendir(FolderOf(target).c_str());
  if (folder == nullptr) {
    return;
  }
  const int folder_fd = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) != 0 || !IsOutputTemporaryName(name)) {
      continue;
    }
    const int fd = openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
      unlinkat(folder_fd, name.c_str(), 0);
    }
    close(fd);
  }
  closedir(folder);
}

// The letters that end a temporary file's name.
std::string RandomLetters() {
  return TemporaryNameLetters(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(getpid()) << 40));
}

// A new temporary file beside `target`, made as mkstemp() makes one, locked for as long as it is open. A
// cleaner of another run may remove a name between its making and its lock; the name is checked once the
// lock is held, and made again then.
int MakeTemporary(const std::string& target, std::string& name, std::string& reason) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string pattern = OutputTemporaryPrefix(target) + RandomLetters();
    const int fd = CreateNewFile(pattern);
    if (fd < 0 && errno == EEXIST) {
      continue;
    }
    if (fd < 0) {
      reason = SystemReason();
      return -1;
    }
    struct stat held {};
    struct stat named {};
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &held) == 0 && lstat(pattern.c_str(), &named) == 0 &&
        SameFile(held, named)) {
      name = pattern;
      return fd;
    }
    close(fd);
  }
  reason = "no temporary file beside it could be kept";
  return -1;
}

}  // namespace

int CreateNewFile(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

OutputFile::~OutputFile() {
  RemoveTemporary();
}

void OutputFile::RemoveTemporary() {
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
  if (handle_ != -1) {
    close(static_cast<int>(handle_));
    handle_ = -1;
  }
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  if (path.empty()) {
    error = CannotWrite("\"\"", "no name given");
    return false;
  }
  if (path == "-") {
    kind_ = Kind::StandardOutput;
    return true;
  }
  std::string reason;
  if (!FollowLinks(path, target_, reason)) {
    error = CannotWrite(path, reason);
    return false;
  }
  struct stat status {};
  if (stat(target_.c_str(), &status) != 0) {
    const int stat_error = errno;
    if (stat_error == ENOENT || stat_error == ENOTDIR) {
      // Said plainly when it is the folder that is missing, or a file stands where the folder should be.
      struct stat folder {};
      const bool folder_there = stat(FolderOf(target_).c_str(), &folder) == 0;
      const bool folder_missing = !folder_there && (errno == ENOENT || errno == ENOTDIR);
      if (folder_missing || (folder_there && !S_ISDIR(folder.st_mode))) {
        error = CannotWrite(path, NoFolderReason(target_, folder_there));
        return false;
      }
    }
    if (stat_error != ENOENT) {
      errno = stat_error;
      error = CannotWrite(path, SystemReason());
      return false;
    }
    kind_ = Kind::Create;
    mode_ = NewFileMode();
  } else if (S_ISDIR(status.st_mode)) {
    error = CannotWrite(path, "it is a folder");
    return false;
  } else if (S_ISBLK(status.st_mode) || S_ISSOCK(status.st_mode)) {
    error = CannotWrite(path,
                        S_ISBLK(status.st_mode) ? "it is a block device, not written to" : "it is a socket");
    return false;
  } else if (!S_ISREG(status.st_mode)) {
    if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
      error = CannotWrite(path, SystemReason());
      return false;
    }
    kind_ = Kind::WriteInto;
    return true;
  } else {
    if (status.st_uid != geteuid() && geteuid() != 0) {
      error = CannotWrite(path, "it belongs to another user and is not replaced");
      return false;
    }
    kind_ = Kind::Replace;
    mode_ = status.st_mode & 07777;
    owner_ = status.st_uid;
    group_ = status.st_gid;
  }
  RemoveAbandonedTemporaries(target_);
  const int fd = MakeTemporary(target_, temporary_, reason);
  if (fd < 0) {
    kind_ = Kind::None;
    error = CannotWrite(path, reason);
    return false;
  }
  handle_ = fd;
  return true;
}

bool OutputFile::WriteStandardOutput(const std::vector<std::uint8_t>& content, std::string& error) {
  if (!WriteAll(STDOUT_FILENO, content)) {
    error = CannotWrite("standard output", SystemReason());
    return false;
  }
  return true;
}

bool OutputFile::TargetCanTakeAFile(bool& there, std::string& error) {
  struct stat status {};
  there = lstat(target_.c_str(), &status) == 0;
  if (there && !S_ISREG(status.st_mode)) {
    error = CannotWrite(path_, "it is no longer a regular file; nothing was written");
    return false;
  }
  return true;
}

bool OutputFile::WriteIntoTarget(const std::vector<std::uint8_t>& content, std::string& error) {
  // No O_CREAT and no O_TRUNC: the name is written into, never made or cut.
  const int fd = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = CannotWrite(path_, SystemReason());
    return false;
  }
  struct stat status {};
  bool written = false;
  if (fstat(fd, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
    error = CannotWrite(path_, "it is no longer a device or a FIFO; nothing was written");
  } else if (!WriteAll(fd, content)) {
    error = CannotWrite(path_, SystemReason());
  } else {
    written = true;
  }
  close(fd);
  return written;
}

bool OutputFile::WriteReplacing(const std::vector<std::uint8_t>& content, std::string& error) {
  const int fd = static_cast<int>(handle_);
  if (!WriteAll(fd, content) || fchmod(fd, static_cast<mode_t>(mode_)) != 0) {
    error = CannotWrite(path_, "writing the temporary file " + temporary_ + " failed: " + SystemReason());
    return false;
  }
  // Root keeps another user's file theirs; a group this user is not in cannot be given, and the file then
  // gets this user's own.
  if (owner_ != -1 && (static_cast<uid_t>(owner_) != geteuid() || static_cast<gid_t>(group_) != getegid())) {
    if (fchown(fd, static_cast<uid_t>(owner_), static_cast<gid_t>(group_)) != 0 &&
        static_cast<uid_t>(owner_) != geteuid()) {
      error = CannotWrite(path_, "its owner cannot be kept: " + SystemReason());
      return false;
    }
    fchmod(fd, static_cast<mode_t>(mode_));  // a change of owner clears the set-user-id bits
  }
  if (fsync(fd) != 0) {
    error = CannotWrite(path_, "flushing the temporary file " + temporary_ + " failed: " + SystemReason());
    return false;
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = CannotWrite(path_, SystemReason());
    return false;
  }
  temporary_.clear();
  close(fd);
  handle_ = -1;
  if (!FlushFolder(FolderOf(target_))) {
    error = CannotWrite(
        path_, "it was replaced, but its folder could not be flushed to the disk: " + SystemReason());
    return false;
  }
  return true;
}

bool OutputFile::WriteBeside(const std::vector<std::uint8_t>& content, std::string& written_to,
                             std::string& error) {
  for (int number = 1; number < kPartialNames; ++number) {
    const std::string name = PartialOutputName(target_, number);
    const int fd = CreateNewFile(name);
    if (fd < 0 && errno == EEXIST) {
      continue;
    }
    if (fd < 0) {
      error = CannotWrite(name, SystemReason());
      return false;
    }
    const bool written =
        WriteAll(fd, content) && fchmod(fd, static_cast<mode_t>(mode_)) == 0 && fsync(fd) == 0;
    const std::string reason = SystemReason();
    close(fd);
    if (!written) {
      unlink(name.c_str());
      error = CannotWrite(name, reason);
      return false;
    }
    written_to = name;
    RemoveTemporary();
    if (!FlushFolder(FolderOf(name))) {
      error = CannotWrite(name, "its folder could not be flushed to the disk: " + SystemReason());
      return false;
    }
    return true;
  }
  error = CannotWrite(path_, "every name for a partial file beside it is taken");
  return false;
}

}  // namespace korvane::platform
