// Linux shows its serial ports in /sys/class/tty (every tty, with a `device` link for those on hardware and
// that device's `driver`), names USB serial adapters stably in /dev/serial/by-id, lists USB devices with
// their ids and texts in /sys/bus/usb/devices, and tells who has which file open in /proc/PID/fd. All of it
// is read here without opening any tty.
#include "platform/serial/posix/port_survey_posix.h"

#include <dirent.h>
#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/serial/port_listing.h"
#include "platform/serial/posix/port_lock_posix.h"
#include "platform/serial/posix/usb_serial_chips_posix.h"
#include "platform/serial/serial_system.h"

namespace korvane::platform {

namespace {

namespace fs = std::filesystem;

constexpr char kModemManager[] = "ModemManager";
constexpr char kBrltty[] = "brltty";

std::string FirstLine(const fs::path& file) {
  return SystemFileLine(file.string());
}

std::string Lowered(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// `path` with its links resolved as far as it exists.
std::string Resolved(const std::string& path) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path : resolved.string();
}

// A running process as /proc shows it.
struct Process {
  pid_t pid = 0;
  std::string program;                  // its comm
  std::string executable;               // the last component of its exe link; empty when not readable
  std::vector<std::string> open_files;  // where its fd links lead
  // The pseudo-terminals whose master side it holds, as "pts/3": it is their other end, not a holder.
  std::vector<std::string> pty_masters;
};

struct PermissionBits {
  mode_t read;
  mode_t write;
};

class PosixSurveySource final : public PortSurveySource {
 public:
  explicit PosixSurveySource(PosixSurveyRoots roots)
      : roots_(std::move(roots)), devices_(Resolved(roots_.devices)), sys_(Resolved(roots_.sys)) {}

  PortConvention Convention() const override { return PortConvention::Posix; }

  std::vector<SurveyedPort> Ports() override {
    std::map<std::string, SurveyedPort> ports;  // by node
    const fs::path ttys = fs::path(sys_) / "class" / "tty";
    std::error_code error;
    fs::directory_iterator entries(ttys, error);
    if (error) {
      notes_.push_back("the kernel's list of ttys (" + ttys.string() +
                       ") could not be read: only the ports in " + roots_.by_id + " are listed");
    }
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      const std::string tty = entries->path().filename().string();
      // Only a tty with a `device` link has hardware behind it: consoles and pseudo-terminals have none.
      std::error_code ignored;
      if (!fs::exists(entries->path() / "device", ignored) || NoUartBehind(tty)) {
        continue;
      }
      const std::string node = NodeOfTty(tty);
      // A node that does not exist cannot be meant: udev has not made it, or it was removed.
      if (!fs::exists(node, ignored)) {
        continue;
      }
      ports.emplace(node, Describe(node, node));
    }
    for (const ListedPort& link : ListSerialPortsIn(roots_.by_id)) {
      const auto found = ports.find(link.device);
      if (found == ports.end()) {
        ports.emplace(link.device, Describe(link.name, link.device));
      } else if (found->second.name == found->second.node || link.name < found->second.name) {
        found->second.name = link.name;  // the stable name; of several links, the first by name
      }
    }
    std::vector<SurveyedPort> listed;
    for (auto& [node, port] : ports) {
      listed.push_back(std::move(port));
    }
    return listed;
  }

  std::vector<ListedPort> Listing() override { return ListSerialPortsIn(roots_.by_id); }

  std::optional<std::string> PortItemVariable(int index) override {
    return index == 0 ? roots_.com1 : roots_.com2;
  }

  std::string PathInSystem(const std::string& path) const override {
    constexpr char kSystemDevices[] = "/dev/";
    if (roots_.devices == "/dev" || path.rfind(kSystemDevices, 0) != 0) {
      return path;
    }
    return roots_.devices + path.substr(sizeof kSystemDevices - 2);
  }

  std::optional<SurveyedPort> DescribeDevice(const std::string& path) override {
    std::error_code error;
    const fs::path node = fs::canonical(path, error);
    if (error) {
      return std::nullopt;
    }
    const std::string tty = TtyOfNode(node.string());
    if (!tty.empty() && NoUartBehind(tty)) {
      notes_.push_back(node.string() +
                       " has no UART behind it (the kernel reads its type as unknown): opening it fails");
    }
    return Describe(path, node.string());
  }

  std::vector<UnboundChip> UnboundChips() override {
    const bool brltty_runs = std::any_of(Processes().begin(), Processes().end(),
                                         [](const Process& process) { return Is(process, kBrltty); });
    std::vector<UnboundChip> chips;
    for (const ChipWithoutTty& chip : UsbSerialChipsWithoutTty(roots_.usb_devices)) {
      chips.push_back({chip.family, Lowered(chip.vendor), Lowered(chip.product), chip.usb_device,
                       chip.interface_driver, NoDeviceHintFor(chip, brltty_runs)});
    }
    return chips;
  }

  std::vector<Troublemaker> Troublemakers() override {
    std::vector<Troublemaker> found;
    for (const Process& process : Processes()) {
      if (Is(process, kModemManager)) {
        found.push_back(
            {kModemManager, process.pid,
             "probes new serial ports with modem commands for several seconds after they appear, "
             "and may hold them meanwhile",
             "sudo systemctl stop ModemManager, or a udev rule ENV{ID_MM_DEVICE_IGNORE}=\"1\" for "
             "the adapter"});
      } else if (Is(process, kBrltty)) {
        found.push_back(
            {kBrltty, process.pid,
             "claims USB serial chips it knows (CH340, CP210x and others) for braille displays, so "
             "no ttyUSB device appears for them",
             "sudo systemctl mask brltty-udev.service brltty.service, or remove brltty if no "
             "braille display is used, then plug the adapter in again"});
      }
    }
    return found;
  }

  std::vector<std::string> Notes() override {
    std::vector<std::string> notes = notes_;
    if (judged_as_root_) {
      notes.push_back(
          "you are root, who may open every port: the ports' permissions were not checked, and an ordinary "
          "user may not be allowed what root is");
    }
    if (processes_read_ && !processes_readable_) {
      notes.push_back("the running programs (" + roots_.processes +
                      ") could not be read: programs that have a port open, ModemManager and brltty are not "
                      "named");
    } else if (processes_read_ && unreadable_processes_ > 0) {
      notes.push_back("the open files of " + std::to_string(unreadable_processes_) + " process" +
                      (unreadable_processes_ == 1 ? "" : "es") +
                      " of other users could not be read: a program of another user that has a port open "
                      "is not named (its lock file still is)");
    }
    return notes;
  }

 private:
  static bool Is(const Process& process, const char* name) {
    return process.program == name || process.executable == name;
  }

  // The device node of the tty the kernel names `tty` ("ttyUSB0"; '!' stands for '/' in a deeper node).
  std::string NodeOfTty(std::string tty) const {
    std::replace(tty.begin(), tty.end(), '!', '/');
    return devices_ + "/" + tty;
  }

  // The kernel's name of the tty whose node is `node`; empty for a node outside the device folder.
  std::string TtyOfNode(const std::string& node) const {
    const std::string folder = devices_ + "/";
    if (node.rfind(folder, 0) != 0) {
      return {};
    }
    std::string tty = node.substr(folder.size());
    std::replace(tty.begin(), tty.end(), '/', '!');
    return tty;
  }

  // The 8250/16550 driver registers a fixed number of ports (four, unless the kernel is told otherwise),
  // whether or not a UART answers at their addresses; where none does, the port's type reads 0 (unknown)
  // and opening it fails. Such a port is no port anybody could mean. Drivers without a `type` file (USB
  // serial, ACM) always have hardware.
  bool NoUartBehind(const std::string& tty) const {
    const fs::path type = fs::path(sys_) / "class" / "tty" / tty / "type";
    std::error_code error;
    return fs::exists(type, error) && FirstLine(type) == "0";
  }

  SurveyedPort Describe(const std::string& name, const std::string& node) {
    SurveyedPort port;
    port.name = name;
    port.node = node;
    const std::string tty = TtyOfNode(node);
    std::error_code error;
    const fs::path hardware = fs::canonical(fs::path(sys_) / "class" / "tty" / tty / "device", error);
    if (!tty.empty() && !error) {
      port.driver = DriverOf(hardware);
      port.usb = UsbIdentityOf(hardware);
    }
    port.access = AccessTo(node);
    port.holders = HoldersOf(node);
    return port;
  }

  // The driver of a tty's device. The serial core of newer kernels puts a port device and a controller
  // device of its own (bus serial-base, drivers "port" and "ctrl") between the tty and the hardware; the
  // driver that names the hardware (serial8250, or serial for a port the firmware lists) is above them.
  std::string DriverOf(fs::path hardware) const {
    std::error_code error;
    while (fs::read_symlink(hardware / "subsystem", error).filename() == "serial-base" && !error &&
           hardware.parent_path().string().size() > sys_.size()) {
      hardware = hardware.parent_path();
    }
    const fs::path driver = fs::read_symlink(hardware / "driver", error);
    return error ? std::string() : driver.filename().string();
  }

  // The identity of the USB device `hardware` belongs to: the nearest folder above it (or itself) with
  // vendor and product ids. Empty when it is on no USB device.
  UsbIdentity UsbIdentityOf(fs::path hardware) const {
    std::error_code error;
    for (;
         !hardware.empty() && hardware.string().size() > sys_.size() && hardware.string().rfind(sys_, 0) == 0;
         hardware = hardware.parent_path()) {
      if (fs::exists(hardware / "idVendor", error) && fs::exists(hardware / "idProduct", error)) {
        return {Lowered(FirstLine(hardware / "idVendor")), Lowered(FirstLine(hardware / "idProduct")),
                FirstLine(hardware / "manufacturer"), FirstLine(hardware / "product"),
                FirstLine(hardware / "serial")};
      }
    }
    return {};
  }

  std::string UserName(uid_t uid) const {
    std::string name = roots_.user_name ? roots_.user_name(uid) : std::string();
    return name.empty() ? std::to_string(uid) : name;
  }

  bool InSession(gid_t group) const {
    const std::vector<gid_t>& groups = roots_.user.session_groups;
    return std::find(groups.begin(), groups.end(), group) != groups.end();
  }

  // Whether the group database counts the user in `group` (which a session started earlier may not know).
  bool InGroupDatabase(gid_t group, const std::optional<GroupEntry>& entry) const {
    if (group == roots_.user.login_group) {
      return true;
    }
    return entry &&
           std::find(entry->members.begin(), entry->members.end(), roots_.user.name) != entry->members.end();
  }

  // Whether this user may read and write `node`, judged as the kernel does: the owner's bits for its owner,
  // else the group's bits for a member of its group, else the others' bits.
  PortAccess AccessTo(const std::string& node) {
    PortAccess access;
    struct stat status {};
    if (stat(node.c_str(), &status) != 0) {
      return access;  // not known
    }
    if (roots_.user.uid == 0) {
      judged_as_root_ = true;
      access.allowed = true;
      return access;
    }
    const bool owner = status.st_uid == roots_.user.uid;
    const bool member = InSession(status.st_gid);
    const PermissionBits bits = owner    ? PermissionBits{S_IRUSR, S_IWUSR}
                                : member ? PermissionBits{S_IRGRP, S_IWGRP}
                                         : PermissionBits{S_IROTH, S_IWOTH};
    access.allowed = (status.st_mode & bits.read) != 0 && (status.st_mode & bits.write) != 0;
    if (*access.allowed) {
      return access;
    }
    const std::optional<GroupEntry> entry = roots_.group ? roots_.group(status.st_gid) : std::nullopt;
    const std::string group = entry && !entry->name.empty()
                                  ? entry->name
                                  : std::to_string(static_cast<unsigned long>(status.st_gid));
    const std::string shown =
        node + " is " + UserName(status.st_uid) + ":" + group + " " + ModeText(status.st_mode);
    const bool group_may = (status.st_mode & S_IRGRP) != 0 && (status.st_mode & S_IWGRP) != 0;
    if (owner) {
      access.problem = shown + ", and even its owner may not read and write it";
      access.remedy = "chmod u+rw " + node;
    } else if (group_may && !member && InGroupDatabase(status.st_gid, entry)) {
      access.problem = shown + ", and you were added to " + group + " but this session started before that";
      access.remedy = "log out and in again (or run newgrp " + group + ")";
    } else if (group_may && !member) {
      access.problem = shown + ", and you are not in " + group;
      access.remedy = "sudo usermod -aG " + group + " $USER, then log out and in again";
    } else {
      access.problem =
          member ? shown + ", and its group " + group + ", which you are in, may not read and write it"
                 : shown + ", which neither its group nor other users may read and write";
      access.remedy =
          "a udev rule that gives the device a group you are in and lets that group read and write it "
          "(GROUP=\"dialout\", MODE=\"0660\"), then plug the adapter in again";
    }
    return access;
  }

  std::vector<PortHolder> HoldersOf(const std::string& node) {
    std::vector<PortHolder> holders;
    const std::string folder = ChooseLockFolder(roots_.lock_folders);
    const std::string lock_name = LockFileNameOfResolvedDevice(node, devices_);
    if (!folder.empty() && !lock_name.empty()) {
      // Read only: a stale lock file stays where it is (the serial system removes it when it opens the port).
      const std::string path = folder + "/" + lock_name;
      const LockFileReading lock = ReadLockFileAt(path);
      if (lock.exists && lock.being_written) {
        holders.push_back({0, "", "lock file " + path + ", being written"});
      } else if (lock.exists && lock.pid && *lock.pid != roots_.own_pid && roots_.process_alive &&
                 roots_.process_alive(*lock.pid)) {
        holders.push_back({*lock.pid, ProgramNameOf(*lock.pid, roots_.processes), "lock file " + path});
      }
    }
    for (const Process& process : Processes()) {
      if (process.pid == roots_.own_pid || OtherEndOf(process, node) ||
          std::find(process.open_files.begin(), process.open_files.end(), node) == process.open_files.end()) {
        continue;
      }
      const auto same = std::find_if(holders.begin(), holders.end(),
                                     [&](const PortHolder& holder) { return holder.pid == process.pid; });
      if (same != holders.end()) {
        same->how += ", and has it open";
      } else {
        holders.push_back({process.pid, process.program, "has it open"});
      }
    }
    return holders;
  }

  // The running processes, read once.
  const std::vector<Process>& Processes() {
    if (processes_read_) {
      return processes_;
    }
    processes_read_ = true;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(roots_.processes.c_str()), closedir);
    processes_readable_ = folder != nullptr;
    while (folder) {
      const dirent* entry = readdir(folder.get());
      if (entry == nullptr) {
        break;
      }
      const std::string name = entry->d_name;
      if (name.empty() ||
          !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        continue;
      }
      Process process;
      process.pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
      const fs::path base = fs::path(roots_.processes) / name;
      process.program = FirstLine(base / "comm");
      std::error_code error;
      const fs::path executable = fs::read_symlink(base / "exe", error);
      if (!error) {
        process.executable = executable.filename().string();
      }
      if (!ReadOpenFiles(base, process.open_files, process.pty_masters)) {
        ++unreadable_processes_;
      }
      processes_.push_back(std::move(process));
    }
    std::sort(processes_.begin(), processes_.end(),
              [](const Process& a, const Process& b) { return a.pid < b.pid; });
    return processes_;
  }

  // Where the links in the fd folder of the process at `base` lead, and which pseudo-terminals' master side
  // it holds (a /dev/ptmx descriptor whose fdinfo names the terminal's number as "tty-index"); false when the
  // folder exists but cannot be read (another user's process).
  static bool ReadOpenFiles(const fs::path& base, std::vector<std::string>& open_files,
                            std::vector<std::string>& pty_masters) {
    const fs::path fds = base / "fd";
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(fds.c_str()), closedir);
    if (!folder) {
      return errno == ENOENT;  // the process ended meanwhile
    }
    while (const dirent* entry = readdir(folder.get())) {
      const std::string link = (fds / entry->d_name).string();
      char target[4096];
      const ssize_t length = readlink(link.c_str(), target, sizeof target);
      if (length <= 0) {
        continue;
      }
      open_files.emplace_back(target, static_cast<std::size_t>(length));
      if (fs::path(open_files.back()).filename() != "ptmx") {
        continue;
      }
      std::ifstream info(base / "fdinfo" / entry->d_name);
      for (std::string line; std::getline(info, line);) {
        if (line.rfind("tty-index:", 0) == 0) {
          pty_masters.push_back("pts/" + std::to_string(std::strtol(line.c_str() + 10, nullptr, 10)));
        }
      }
    }
    return true;
  }

  // Whether `process` holds the master side of the pseudo-terminal `node` ("/dev/pts/3"): the program on
  // its other end, such as a simulated adapter, which keeps the terminal open as a matter of course.
  static bool OtherEndOf(const Process& process, const std::string& node) {
    const fs::path path(node);
    const std::string tail = path.parent_path().filename().string() + "/" + path.filename().string();
    return std::find(process.pty_masters.begin(), process.pty_masters.end(), tail) !=
           process.pty_masters.end();
  }

  PosixSurveyRoots roots_;
  std::string devices_;  // roots_.devices with its links resolved
  std::string sys_;      // roots_.sys with its links resolved
  std::vector<std::string> notes_;
  bool judged_as_root_ = false;
  bool processes_read_ = false;
  bool processes_readable_ = false;
  int unreadable_processes_ = 0;
  std::vector<Process> processes_;
};

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::optional<GroupEntry> SystemGroup(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  GroupEntry result{found->gr_name != nullptr ? found->gr_name : "", {}};
  for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
    result.members.emplace_back(*member);
  }
  return result;
}

std::optional<passwd> SystemUser(uid_t uid, std::vector<char>& buffer) {
  buffer.resize(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return *found;
}

std::string SystemUserName(uid_t uid) {
  std::vector<char> buffer;
  const std::optional<passwd> user = SystemUser(uid, buffer);
  return user && user->pw_name != nullptr ? user->pw_name : "";
}

}  // namespace

std::string ModeText(mode_t mode) {
  std::string text = S_ISCHR(mode)    ? "c"
                     : S_ISBLK(mode)  ? "b"
                     : S_ISDIR(mode)  ? "d"
                     : S_ISLNK(mode)  ? "l"
                     : S_ISFIFO(mode) ? "p"
                     : S_ISSOCK(mode) ? "s"
                                      : "-";
  const mode_t reads[] = {S_IRUSR, S_IRGRP, S_IROTH};
  const mode_t writes[] = {S_IWUSR, S_IWGRP, S_IWOTH};
  const mode_t runs[] = {S_IXUSR, S_IXGRP, S_IXOTH};
  const mode_t specials[] = {S_ISUID, S_ISGID, S_ISVTX};
  const char special_letters[] = {'s', 's', 't'};
  for (int who = 0; who < 3; ++who) {
    text += (mode & reads[who]) != 0 ? 'r' : '-';
    text += (mode & writes[who]) != 0 ? 'w' : '-';
    const bool runs_it = (mode & runs[who]) != 0;
    if ((mode & specials[who]) != 0) {
      text += runs_it ? special_letters[who] : static_cast<char>(std::toupper(special_letters[who]));
    } else {
      text += runs_it ? 'x' : '-';
    }
  }
  return text;
}

PosixSurveyRoots SystemSurveyRoots() {
  PosixSurveyRoots roots;
  if (const std::string folder = Variable("KORVANE_SERIAL_BY_ID_DIR"); !folder.empty()) {
    roots.by_id = folder;
  }
  if (const std::string folder = Variable("KORVANE_USB_DEVICES_DIR"); !folder.empty()) {
    roots.usb_devices = folder;
  }
  if (const std::string folder = Variable("KORVANE_LOCK_DIR"); !folder.empty()) {
    roots.lock_folders = {folder};
  }
  roots.user.uid = getuid();
  std::vector<char> buffer;
  if (const std::optional<passwd> user = SystemUser(roots.user.uid, buffer)) {
    roots.user.name = user->pw_name != nullptr ? user->pw_name : "";
    roots.user.login_group = user->pw_gid;
  } else {
    roots.user.login_group = getgid();
  }
  roots.user.session_groups.push_back(getegid());
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int read = getgroups(count, groups.data());
    groups.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    roots.user.session_groups.insert(roots.user.session_groups.end(), groups.begin(), groups.end());
  }
  roots.own_pid = getpid();
  roots.group = SystemGroup;
  roots.user_name = SystemUserName;
  roots.process_alive = ProcessAlive;
  roots.com1 = PortItemVariable(0);
  roots.com2 = PortItemVariable(1);
  return roots;
}

std::unique_ptr<PortSurveySource> MakePosixSurveySource(PosixSurveyRoots roots) {
  return std::make_unique<PosixSurveySource>(std::move(roots));
}

PortSurvey SurveyPortsUnder(PosixSurveyRoots roots) {
  PosixSurveySource source(std::move(roots));
  return BuildPortSurvey(source);
}

PortSurvey SurveyPorts() {
  return SurveyPortsUnder(SystemSurveyRoots());
}

}  // namespace korvane::platform
