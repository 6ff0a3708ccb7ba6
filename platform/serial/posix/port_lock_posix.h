// Exclusive use of a serial port among programs by lock file, as the serial programs of a Linux system agree
// on it: a file LCK..NAME in the lock folder that holds the user's process id as ten characters,
// right-aligned, and a newline. A program that finds such a file naming a live process leaves the port alone;
// a file naming no live process (or nothing readable) is left over from a program that ended without removing
// it. Other programs write the process id in other forms, all honoured: bare digits, digits followed by the
// program's name (and more), three lines of process id, program and host, or four bytes of a binary C int;
// and an empty lock file a few seconds old is still being written by its program, which holds the port.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::platform {

// The lock file's name for a device, from its path with every symbolic link resolved: "LCK..ttyUSB0" for
// /dev/ttyUSB0; for a device deeper under /dev its path below /dev/ with '/' turned into '_' ("LCK..pts_3"
// for /dev/pts/3); for a device outside /dev its last component. `devices` is the device folder, with its
// links resolved and without a '/' at its end (another one for tests).
std::string LockFileNameOfResolvedDevice(const std::string& resolved_path,
                                         const std::string& devices = "/dev");

// As LockFileNameOfResolvedDevice, after resolving the symbolic links of `path` (a /dev/serial/by-id link and
// its /dev/ttyUSB0 share one name); nothing when the path leads nowhere.
std::optional<std::string> LockFileNameOfDevice(const std::string& path);

// The process id a lock file's text names: decimal digits with blanks before them ("%10d\n", "1234"),
// followed by nothing or by a blank and anything else ("1234 minicom root", "1234\nprogram\nhost\n"); or, in
// a text of four bytes that are not all digits and blanks, a binary C int. Nothing when the text is empty,
// holds anything else, or names no valid process id.
std::optional<pid_t> ProcessIdInLockText(const std::string& text);

// The text a lock file for `pid` holds.
std::string LockText(pid_t pid);

// How a lock file's holder is named: "minicom (pid 1234)", the program's name taken from /proc; "another
// program (pid 1234)" when that cannot be read.
std::string DescribeLockHolder(pid_t pid);

// The name of the program running as `pid` as the process folder `processes` (/proc) gives it (its comm
// file); empty when that cannot be read.
std::string ProgramNameOf(pid_t pid, const std::string& processes = "/proc");

// Whether a process `pid` runs now, also when it belongs to another user.
bool ProcessAlive(pid_t pid);

// What the lock file at `path` says, read without changing anything and without following a symbolic link.
struct LockFileReading {
  bool exists = false;         // false: there is no lock file, and the port is free of it
  bool being_written = false;  // empty and only seconds old: its program is still writing it
  std::optional<pid_t> pid;    // the process id it names (ProcessIdInLockText); nothing: none
};
LockFileReading ReadLockFileAt(const std::string& path);

// The folder lock files go in: the first of `folders` that exists as a folder; empty when none does.
std::string ChooseLockFolder(const std::vector<std::string>& folders);

// The lock files of the ports this process has open, in the first existing folder of those it is given.
class PortLocks {
 public:
  explicit PortLocks(std::vector<std::string> folders) : folders_(std::move(folders)) {}

  // Before the device is opened: the holder of its lock file when a live process holds it
  // (DescribeLockHolder), empty otherwise. A stale lock file is removed on the way.
  std::string HolderBeforeOpen(const std::string& device);

  // After the device is open on `fd` (and held with flock and TIOCEXCL): writes this process's lock file for
  // it. Returns the holder when another program's lock file appeared in the meantime (the port must then be
  // closed again); empty otherwise, also when the folder cannot be written and the port goes on without a
  // lock file.
  std::string TakeAfterOpen(const std::string& device, int fd);

  // When `fd` is closed: removes its lock file, if it still holds this process's id.
  void Release(int fd);

 private:
  // The holder named by the lock file at `path`, removing it when stale; empty when the port is free.
  std::string HolderOf(const std::string& path);
  // The path of the lock file for `device`; empty when there is no lock folder or the device leads nowhere.
  std::string LockPath(const std::string& device) const;

  std::vector<std::string> folders_;
  std::map<int, std::string> held_;  // the lock file written for each open descriptor
};

}  // namespace korvane::platform
