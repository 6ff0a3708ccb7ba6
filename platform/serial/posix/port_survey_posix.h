// The survey of a Linux system's serial ports, read from the folders the kernel and udev keep
// (/sys/class/tty, /dev/serial/by-id, /sys/bus/usb/devices), the lock folder and /proc. Every folder, the
// user's identity and the user and group databases are replaceable, so tests survey a tree of their own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/port_survey.h"
#include "platform/serial/port_survey_source.h"

namespace korvane::platform {

// A group as the group database holds it.
struct GroupEntry {
  std::string name;                  // "dialout"
  std::vector<std::string> members;  // the users it lists as members besides those whose own group it is
};

// Who is asking, for the judgement of a port's permissions.
struct SurveyUser {
  uid_t uid = 0;
  std::string name;                   // the login name: "ada"
  gid_t login_group = 0;              // the user's own group, as the user database holds it
  std::vector<gid_t> session_groups;  // the groups this process runs with (its group and getgroups())
};

struct PosixSurveyRoots {
  std::string devices = "/dev";
  std::string by_id = "/dev/serial/by-id";
  std::string sys = "/sys";  // class/tty below it
  std::string usb_devices = "/sys/bus/usb/devices";
  std::string processes = "/proc";
  // The lock files are read in the first of these that exists as a folder, as the serial system writes them.
  std::vector<std::string> lock_folders = {"/run/lock", "/var/lock"};
  SurveyUser user;
  pid_t own_pid = 0;                                      // this process, which is never counted as a holder
  std::function<std::optional<GroupEntry>(gid_t)> group;  // the group database by id
  std::function<std::string(uid_t)> user_name;            // the user database: a user's login name
  std::function<bool(pid_t)> process_alive;               // whether a lock file's process runs
  std::optional<std::string> com1;                        // KORVANE_COM1 and KORVANE_COM2 as set
  std::optional<std::string> com2;
};

// The roots of this system: the real folders (KORVANE_SERIAL_BY_ID_DIR, KORVANE_USB_DEVICES_DIR and
// KORVANE_LOCK_DIR name others), this process's user, groups and id, the system's databases, and the
// variables as they are set.
PosixSurveyRoots SystemSurveyRoots();

// The source that reads the system under `roots`. Reads only: it opens no tty and removes no lock file.
std::unique_ptr<PortSurveySource> MakePosixSurveySource(PosixSurveyRoots roots);

// BuildPortSurvey over MakePosixSurveySource(roots).
PortSurvey SurveyPortsUnder(PosixSurveyRoots roots);

// How `ls -l` shows a file's type and permissions: "crw-rw----".
std::string ModeText(mode_t mode);

}  // namespace korvane::platform
