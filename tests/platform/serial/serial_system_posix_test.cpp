// The Linux serial back end over pseudo-terminals, with its lock folder and its USB device folder in a
// temporary folder: other programs' lock files, its own lock file, the low-latency request, and the hint
// about an adapter with no device. Nothing here opens a real serial device.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/serial/port_opening.h"
#include "platform/serial/posix/port_lock_posix.h"
#include "platform/serial/posix/serial_system_posix.h"
#include "platform/serial/posix/usb_serial_chips_posix.h"
#include "tests/platform/serial/fake_serial_driver.h"
#include "tests/platform/serial/fake_usb_devices.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_folder.h"
#include "tests/support/variable_unset.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::PtyPair;

constexpr auto kPosix = PortConvention::Posix;

// A file that cannot be opened gives an empty string instead of an error, so comparing the result
// with a lock text that is not empty also fails when the file is missing.
std::string ReadText(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

// Creates the file or replaces its whole content. The temporary stream is closed at the end of the
// statement, so the text is in the file before the caller's next line runs, which matters where an
// open follows at once.
void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// The names are sorted because a directory iterator gives them in no fixed order, while callers
// compare the result with an exact list. A folder that does not exist makes the iterator throw.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The length is compared first: with a text shorter than `end`, the unsigned subtraction would
// wrap round to a huge position and `compare` would throw.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// `sleep 60` as a child process, stopped by its process id when the object goes.
class SleepingProcess {
 public:
  SleepingProcess() {
    // The pipe closes on exec: reading its end returns once the child runs `sleep` under that name.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ == 0) {
      execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
      // Reached only when `sleep` could not be run. `_exit` ends the child without running the
      // exit handlers or flushing the output buffers it inherited from the test program.
      _exit(127);
    }
    // The parent's own copy of the write end has to go before the read. While it stayed open, the
    // read below could never see the end of the pipe and would wait for ever.
    close(started[1]);
    char ignored = 0;
    (void)!read(started[0], &ignored, 1);
    close(started[0]);
    // Checked only now so that both pipe ends are closed before the throw. A constructor that
    // throws runs no destructor, so `kill` is never called with -1, which would signal every
    // process this user may signal.
    if (pid_ < 0) {
      throw std::runtime_error("fork failed");
    }
  }
  ~SleepingProcess() {
    // Killing alone would leave an ended child that still occupies its process id. The wait reaps
    // it, so no such child outlives the object.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // One object owns the child. A copy would signal and reap the same id a second time, when the
  // system may already have given it to another process.
  SleepingProcess(const SleepingProcess&) = delete;
  SleepingProcess& operator=(const SleepingProcess&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The id of a process that was started, has ended and has been reaped: it names no process now.
pid_t EndedProcessId() {
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(0);
  }
  // Until it is reaped, an ended child keeps its id, and a check for whether that process exists
  // would still find it.
  waitpid(pid, nullptr, 0);
  return pid;
}

// Notes every open of a device from the moment it is made.
class OpenWatch {
 public:
  // The watch does not block, so asking when nothing has happened returns at once. Opens made
  // before the watch was added are not noted.
  explicit OpenWatch(const std::string& device) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, device.c_str(), IN_OPEN) < 0) {
      throw std::runtime_error("cannot watch " + device);
    }
  }
  ~OpenWatch() { close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Reading takes the noted events out of the queue, so a second call reports only later opens.
  // Ask before calling FreeForExclusiveUse, which opens the device itself.
  bool SawAnOpen() const {
    char events[4096];
    return read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

// Whether another open of `device` could take it for exclusive use now (nobody holds its flock).
bool FreeForExclusiveUse(const std::string& device) {
  // The flock belongs to this one open and not to the process, so a lock held through another
  // descriptor of this same test program conflicts as well. A failed open counts as not free, and
  // closing gives up the lock that the probe took.
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) {
    close(fd);
  }
  return free;
}

// Gives each test a temporary folder of its own with an existing, empty lock folder in it. The USB
// device folder is only named here and not created, so a test that lists the temporary folder does
// not find it unless it adds devices.
class PosixSerialPtyTest : public ::testing::Test {
 protected:
  PosixSerialPtyTest() { fs::create_directory(lock_folder()); }

  fs::path lock_folder() const { return folder.path() / "lock"; }
  fs::path usb_devices() const { return folder.path() / "usb"; }

  std::unique_ptr<SerialSystem> System(std::vector<std::string> lock_folders) const {
    return MakePosixSerialSystem(PosixPortPaths{std::move(lock_folders), usb_devices().string()});
  }
  std::unique_ptr<SerialSystem> System() const { return System({lock_folder().string()}); }

  // The lock file of the pseudo-terminal's device in the lock folder.
  fs::path LockOf(const PtyPair& pty) const {
    return lock_folder() / LockFileNameOfResolvedDevice(pty.slave_path());
  }

  // A link to the pseudo-terminal's device, as /dev/serial/by-id holds for an adapter.
  std::string LinkTo(const PtyPair& pty) const {
    // The link's name is fixed and `create_symlink` throws when it already exists, so a test that
    // calls this in a loop has to remove the link before the next round.
    const fs::path link = folder.path() / "usb-Fake_Adapter_A1-if00-port0";
    fs::create_symlink(pty.slave_path(), link);
    return link.string();
  }

  korvane::testing::TempFolder folder;
  testing::VariableUnset com1{"KORVANE_COM1"};
};

TEST_F(PosixSerialPtyTest, ALinkAndItsDeviceShareOneLockName) {
  PtyPair pty;
  const std::string link = LinkTo(pty);
  const fs::path second_link = folder.path() / "second-link";
  fs::create_symlink(link, second_link);
  // "/dev/pts/" is nine characters long, so this check is what makes `substr(9)` below give just
  // the terminal's number: /dev/pts/3 gives "3" and the expected name "LCK..pts_3".
  ASSERT_EQ(pty.slave_path().rfind("/dev/pts/", 0), 0u) << pty.slave_path();
  const std::string expected = "LCK..pts_" + pty.slave_path().substr(9);
  EXPECT_EQ(LockFileNameOfDevice(pty.slave_path()), expected);
  EXPECT_EQ(LockFileNameOfDevice(link), expected);
  EXPECT_EQ(LockFileNameOfDevice(second_link.string()), expected);
  // Without a device there is nothing to resolve a name from, so the result is empty rather than a
  // name built from the path's text.
  EXPECT_EQ(LockFileNameOfDevice(folder.File("no-such-device")), std::nullopt);
}

// How the port is named when another program's lock file holds its device.
struct Naming {
  const char* what;
  bool item;  // through the port item COM1 and its variable
  bool link;  // the link rather than the device
  const char* advice;
};

// GoogleTest finds this function by its argument's type and prints the case's name with a failure,
// where it would otherwise print the struct's raw bytes.
void PrintTo(const Naming& naming, std::ostream* os) {
  *os << naming.what;
}

class HeldPortTest : public PosixSerialPtyTest, public ::testing::WithParamInterface<Naming> {};

TEST_P(HeldPortTest, ALiveProcessesLockRefusesThePortAndNamesIt) {
  PtyPair pty;
  SleepingProcess sleeping;
  const std::string lock_text = LockText(sleeping.pid());
  WriteText(LockOf(pty), lock_text);
  const std::string path = GetParam().link ? LinkTo(pty) : pty.slave_path();
  if (GetParam().item) {
    setenv("KORVANE_COM1", path.c_str(), 1);
  }

  const auto system = System();
  // The watch starts just before the open under test and is asked before FreeForExclusiveUse at
  // the end, whose own open of the device would otherwise be noted too.
  const OpenWatch watch(pty.slave_path());
  const PortOpening opening = system->OpenPort(GetParam().item ? "Com1" : path);
  EXPECT_FALSE(watch.SawAnOpen()) << "the device was opened";
  EXPECT_FALSE(opening.Opened());
  EXPECT_EQ(opening.failure, OpenFailure::InUse);
  const std::string holder = "sleep (pid " + std::to_string(sleeping.pid()) + ")";
  EXPECT_EQ(opening.holder, holder);
  const std::string explanation = ExplainPortOpening(kPosix, opening);
  // With process id 4321 and the device /dev/pts/3 set through the item, this is "COM1 =
  // /dev/pts/3: in use by sleep (pid 4321); close it and choose the port again". For a link, the
  // path shown is the link as it was given, not the device behind it.
  EXPECT_EQ(explanation,
            (GetParam().item ? "COM1 = " : "") + path + ": in use by " + holder + GetParam().advice);
  EXPECT_EQ(ReadText(LockOf(pty)), lock_text) << "the other program's lock file stays";
  EXPECT_EQ(Entries(lock_folder()).size(), 1u);
  EXPECT_TRUE(FreeForExclusiveUse(pty.slave_path())) << "the device is held";
}

// The last argument turns `what` into the end of the test's name, so each `what` has to be unique
// and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Namings, HeldPortTest,
    ::testing::Values(Naming{"Device", false, false, "; close it and try again"},
                      Naming{"Link", false, true, "; close it and try again"},
                      Naming{"ItemSetToTheDevice", true, false, "; close it and choose the port again"},
                      Naming{"ItemSetToALink", true, true, "; close it and choose the port again"}),
    [](const ::testing::TestParamInfo<Naming>& param_info) { return param_info.param.what; });

// The forms other programs write a process id in: ten wide with a newline, bare, followed by the program's
// name, three lines of process id, program and host, and a binary C int.
std::vector<std::pair<const char*, std::string>> LockTextForms(pid_t pid) {
  const std::string digits = std::to_string(pid);
  // The int's bytes are copied as they lie in memory: on a little-endian machine 4321 becomes E1
  // 10 00 00. The string is sized first and carries its length, so the zero bytes also reach the
  // file.
  std::string binary(sizeof(int), '\0');
  const int value = pid;
  std::memcpy(binary.data(), &value, sizeof value);
  return {{"ten wide", LockText(pid)},
          {"bare digits", digits},
          {"with the program's name", "  " + digits + " minicom root\n"},
          {"three lines", digits + "\nminicom\nworkshop-pc\n"},
          {"a binary int", binary}};
}

// Sets the file's times `seconds` into the past.
void MakeOlder(const fs::path& file, int seconds) {
  // The new time is counted from the file's own time and not from a clock, so no conversion
  // between clocks is needed.
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(seconds));
}

TEST_F(PosixSerialPtyTest, EveryFormOfALiveProcesssLockKeepsThePort) {
  SleepingProcess sleeping;
  std::vector<std::pair<const char*, std::string>> cases = LockTextForms(sleeping.pid());
  // This text holds no process id, so only the file's age can decide. The stale-lock test below
  // has the same empty file made 60 seconds older, and there the port opens.
  cases.emplace_back("an empty file just made, its writer still writing", "");
  for (const auto& [what, text] : cases) {
    PtyPair pty;
    WriteText(LockOf(pty), text);
    const auto system = System();
    const OpenWatch watch(pty.slave_path());
    const PortOpening opening = system->OpenPort(pty.slave_path());
    EXPECT_FALSE(opening.Opened()) << what;
    EXPECT_FALSE(watch.SawAnOpen()) << what << ": the device was opened";
    EXPECT_EQ(opening.failure, OpenFailure::InUse) << what;
    EXPECT_EQ(ReadText(LockOf(pty)), text) << what << ": the other program's lock file stays";
    // The next pseudo-terminal may get the same number and with it the same lock name. A file left
    // here could then decide the next case.
    fs::remove(LockOf(pty));
  }
}

TEST_F(PosixSerialPtyTest, AStaleLockIsRemovedAndThePortOpens) {
  struct Case {
    std::string what;
    std::string text;
    int age_seconds = 0;
  };
  // The first case holds the same text that an open port's own lock file holds. Here no port is
  // open, so it counts as left over; OwnLockFileWhileOpenGoneAfterClose shows a second open being
  // refused while the first one lasts.
  std::vector<Case> cases{
      {"this process's id, left by an earlier process", LockText(getpid())},
      {"no process id", "minicom\n"},
      {"an empty file a minute old", "", 60},
      {"process id zero", LockText(0)},
  };
  for (const auto& [what, text] : LockTextForms(EndedProcessId())) {
    cases.push_back({std::string("an ended process, ") + what, text});
  }
  for (const Case& c : cases) {
    PtyPair pty;
    WriteText(LockOf(pty), c.text);
    if (c.age_seconds > 0) {
      MakeOlder(LockOf(pty), c.age_seconds);
    }
    const auto system = System();
    const PortOpening opening = system->OpenPort(pty.slave_path());
    ASSERT_TRUE(opening.Opened()) << c.what << ": " << ExplainPortOpening(kPosix, opening);
    // The stale text must have been replaced by this process's own, not merely ignored: the file
    // has to name the new holder for other programs.
    EXPECT_EQ(ReadText(LockOf(pty)), LockText(getpid())) << c.what;
    EXPECT_TRUE(system->ClosePort(opening.handle)) << c.what;
    EXPECT_FALSE(fs::exists(LockOf(pty))) << c.what;
  }
}

TEST_F(PosixSerialPtyTest, OwnLockFileWhileOpenGoneAfterClose) {
  struct Case {
    const char* what;
    std::vector<std::string> folders;
  };
  // In both cases the lock file is expected in `lock_folder()`: once because it comes first, once
  // because the folder before it does not exist.
  const std::vector<Case> cases{
      {"the first folder", {lock_folder().string(), folder.File("other")}},
      {"the second when the first is missing", {folder.File("missing"), lock_folder().string()}},
  };
  for (const Case& c : cases) {
    PtyPair pty;
    const std::string link = LinkTo(pty);
    const auto system = System(c.folders);
    const PortOpening opening = system->OpenPort(link);
    ASSERT_TRUE(opening.Opened()) << c.what << ": " << ExplainPortOpening(kPosix, opening);

    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(Entries(lock_folder()), std::vector<std::string>{LockOf(pty).filename().string()}) << c.what;
    // The format is spelled out here instead of taken from LockText, so a change in LockText is
    // noticed. Process id 4321 gives six spaces, the four digits and a newline, eleven bytes in
    // all.
    EXPECT_EQ(ReadText(LockOf(pty)), std::string(10 - pid.size(), ' ') + pid + "\n") << c.what;
    struct stat status {};
    ASSERT_EQ(stat(LockOf(pty).c_str(), &status), 0);
    // The mask keeps the special mode bits as well as the permissions, so the file must be exactly
    // 0644: written by its owner and readable by every other user's programs.
    EXPECT_EQ(status.st_mode & 07777, 0644u) << c.what;

    // Opened again by this program, through the device itself: the lock file names this process.
    const PortOpening again = system->OpenPort(pty.slave_path());
    EXPECT_FALSE(again.Opened()) << c.what;
    EXPECT_EQ(again.failure, OpenFailure::InUse) << c.what;
    // Only the end is compared, because the name in front of the process id is that of the running
    // test program.
    EXPECT_TRUE(EndsWith(again.holder, " (pid " + pid + ")")) << again.holder;
    EXPECT_TRUE(fs::exists(LockOf(pty))) << c.what << ": a refused open leaves the lock file";

    EXPECT_TRUE(system->ClosePort(opening.handle)) << c.what;
    EXPECT_TRUE(Entries(lock_folder()).empty()) << c.what;
    const PortOpening after_close = system->OpenPort(link);
    EXPECT_TRUE(after_close.Opened()) << c.what;
    system->ClosePort(after_close.handle);
    // LinkTo uses the same name in each round, so the second case could not create its link while
    // this one exists.
    fs::remove(link);
  }
}

TEST_F(PosixSerialPtyTest, OwnLockFileGoneAfterCloseWhenTheDeviceWentAwayFirst) {
  PtyPair pty;
  const auto system = System();
  const PortOpening opening = system->OpenPort(pty.slave_path());
  ASSERT_TRUE(opening.Opened());
  pty.CloseMaster();
  std::uint8_t byte = 0;
  std::uint32_t read = 0;
  // Closing the master hangs up the terminal, and the test keeps reading until the back end
  // reports the device gone. The limit of 1000 attempts makes a missed hang-up fail at the check
  // below instead of looping for ever.
  for (int attempt = 0; attempt < 1000 && !system->DeviceGone(opening.handle); ++attempt) {
    system->ReadBytes(opening.handle, &byte, 1, read);
  }
  ASSERT_TRUE(system->DeviceGone(opening.handle));
  EXPECT_TRUE(fs::exists(LockOf(pty)));
  system->ClosePort(opening.handle);
  EXPECT_FALSE(fs::exists(LockOf(pty)));
}

TEST_F(PosixSerialPtyTest, ALockFileThatNoLongerNamesThisProcessStaysAtClose) {
  PtyPair pty;
  SleepingProcess sleeping;
  const auto system = System();
  const PortOpening opening = system->OpenPort(pty.slave_path());
  ASSERT_TRUE(opening.Opened());
  // Plays another program that has taken over the lock file while the port is open. Closing must
  // go by what the file says now, as deleting it would remove the other program's claim. The close
  // itself still succeeds.
  WriteText(LockOf(pty), LockText(sleeping.pid()));
  EXPECT_TRUE(system->ClosePort(opening.handle));
  EXPECT_EQ(ReadText(LockOf(pty)), LockText(sleeping.pid()));
}

TEST_F(PosixSerialPtyTest, WithoutAWritableLockFolderThePortOpensWithoutALockFile) {
  const fs::path regular_file = folder.path() / "a-file";
  WriteText(regular_file, "not a folder\n");
  // With the lock folder gone, the temporary folder holds nothing but "a-file". The listing in the
  // loop can then show that neither a lock file nor a missing folder was created there.
  fs::remove(lock_folder());
  struct Case {
    const char* what;
    std::vector<std::string> folders;
  };
  const std::vector<Case> cases{
      {"a regular file", {regular_file.string()}},
      {"a missing folder", {folder.File("missing")}},
      {"a missing folder, then a regular file", {folder.File("missing"), regular_file.string()}},
      {"no folder at all", {}},
      // A folder, but no file can be created in it, whoever the user.
      {"/proc", {"/proc"}},
  };
  for (const Case& c : cases) {
    PtyPair pty;
    const auto system = System(c.folders);
    const PortOpening opening = system->OpenPort(pty.slave_path());
    ASSERT_TRUE(opening.Opened()) << c.what << ": " << ExplainPortOpening(kPosix, opening);
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"a-file"}) << c.what;
    EXPECT_EQ(ReadText(regular_file), "not a folder\n") << c.what;
    const PortOpening again = system->OpenPort(pty.slave_path());
    // The second open is refused even though no lock file exists. Without a file there is no
    // process id to read, so the holder stays empty.
    EXPECT_EQ(again.failure, OpenFailure::InUse) << c.what << ": still held for exclusive use";
    EXPECT_EQ(again.holder, "") << c.what;
    EXPECT_TRUE(system->ClosePort(opening.handle)) << c.what;
  }
}

// Where permissions count: a lock folder this user cannot write still has its lock files honoured.
TEST_F(PosixSerialPtyTest, AsAnOrdinaryUserAFolderWithoutWritePermission) {
  // Root can write to the folder despite its mode, so the lock file would be created or removed
  // and the cases below would not apply.
  if (geteuid() == 0) {
    GTEST_SKIP() << "root writes a folder whatever its mode; run as an ordinary user";
  }
  SleepingProcess sleeping;
  struct Case {
    const char* what;
    std::function<std::string()> lock_text;  // nothing there when it returns "-"
    bool opens;
  };
  // Each text is made by a function, so the process that has to have ended is started only when
  // its case runs. "-" stands for no file because an empty string would be a possible file
  // content.
  const std::vector<Case> cases{
      {"no lock file", [] { return std::string("-"); }, true},
      {"a stale lock file it cannot remove", [] { return LockText(EndedProcessId()); }, true},
      {"a live process's lock file", [&] { return LockText(sleeping.pid()); }, false},
  };
  for (const Case& c : cases) {
    PtyPair pty;
    const std::string text = c.lock_text();
    if (text != "-") {
      WriteText(LockOf(pty), text);
    }
    // Mode 0555: everyone may list and enter the folder, nobody may add or remove files. The lock
    // file has to be written before this, as it could not be created afterwards.
    fs::permissions(lock_folder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    const auto system = System();
    const PortOpening opening = system->OpenPort(pty.slave_path());
    EXPECT_EQ(opening.Opened(), c.opens) << c.what << ": " << ExplainPortOpening(kPosix, opening);
    if (!c.opens) {
      EXPECT_EQ(opening.holder, "sleep (pid " + std::to_string(sleeping.pid()) + ")") << c.what;
    }
    // The stale file must still be there with its old text although the port opened: it is
    // recognised as stale, but the folder's mode keeps it from being removed or replaced.
    EXPECT_EQ(fs::exists(LockOf(pty)), text != "-") << c.what;
    if (text != "-") {
      EXPECT_EQ(ReadText(LockOf(pty)), text) << c.what;
    }
    system->ClosePort(opening.handle);
    // Removing a file needs write permission on its folder, so the mode is restored first. The
    // checks above are EXPECTs, which do not leave the test, so a failed one still reaches this
    // line.
    fs::permissions(lock_folder(), fs::perms::owner_all);
    fs::remove(LockOf(pty));
  }
}

// Another program's lock file may appear after the check before the open: writing ours then decides.
TEST_F(PosixSerialPtyTest, ALockFileAppearingBeforeOursIsWrittenDecides) {
  PtyPair pty;
  SleepingProcess sleeping;
  PortLocks locks({lock_folder().string()});
  // PortLocks is called directly here, so the test makes the open that stands between its two
  // checks. The descriptor also identifies the lock at Release, which is why it is closed last.
  const int fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  EXPECT_EQ(locks.HolderBeforeOpen(pty.slave_path()), "");
  WriteText(LockOf(pty), LockText(sleeping.pid()));
  // A returned name means the port was not taken and an empty string means it was. The first call
  // finds a live process and leaves its file alone; the second finds an ended one and puts this
  // process's id in its place.
  EXPECT_EQ(locks.TakeAfterOpen(pty.slave_path(), fd), "sleep (pid " + std::to_string(sleeping.pid()) + ")");
  EXPECT_EQ(ReadText(LockOf(pty)), LockText(sleeping.pid()));
  EXPECT_EQ(Entries(lock_folder()).size(), 1u) << "no file of ours is left behind";

  WriteText(LockOf(pty), LockText(EndedProcessId()));
  EXPECT_EQ(locks.TakeAfterOpen(pty.slave_path(), fd), "");
  EXPECT_EQ(ReadText(LockOf(pty)), LockText(getpid()));
  EXPECT_EQ(Entries(lock_folder()).size(), 1u);
  locks.Release(fd);
  EXPECT_FALSE(fs::exists(LockOf(pty)));
  close(fd);
}

TEST_F(PosixSerialPtyTest, LowLatencyIsAskedForOnOpen) {
  struct Case {
    const char* what;
    bool answers_get;
    LowLatency result;
    std::vector<int> written_flags;
  };
  const std::vector<Case> cases{
      {"a driver that takes it", true, LowLatency::On, {ASYNC_SKIP_TEST | ASYNC_LOW_LATENCY}},
      {"a driver that refuses it", false, LowLatency::Refused, {}},
  };
  for (const Case& c : cases) {
    PtyPair pty;
    testing::FakeSerialDriver driver;
    driver.answers_get = c.answers_get;
    driver.flags = ASYNC_SKIP_TEST;
    const auto system = MakePosixSerialSystem(
        PosixPortPaths{{lock_folder().string()}, usb_devices().string()}, driver.Calls());
    const PortOpening opening = system->OpenPort(pty.slave_path());
    ASSERT_TRUE(opening.Opened()) << c.what;
    EXPECT_EQ(opening.low_latency, c.result) << c.what;
    EXPECT_EQ(driver.gets, 1) << c.what;
    EXPECT_EQ(driver.written_flags, c.written_flags) << c.what;
    // The expected list is as long as the recorded one and filled with the port's handle, so the
    // two are equal only if each recorded descriptor is the opened port's.
    EXPECT_EQ(driver.fds, std::vector<int>(driver.fds.size(), static_cast<int>(opening.handle))) << c.what;
    system->ClosePort(opening.handle);
  }
}

TEST_F(PosixSerialPtyTest, APseudoTerminalRefusesLowLatencyAndStillWorks) {
  PtyPair pty;
  const auto system = System();
  const PortOpening opening = system->OpenPort(pty.slave_path());
  ASSERT_TRUE(opening.Opened());
  EXPECT_EQ(opening.low_latency, LowLatency::Refused);

  LineState line;
  line.BaudRate = 9600;
  line.ByteSize = 8;
  ASSERT_TRUE(system->SetLineState(opening.handle, line));
  // The newline byte 0x0A shows whether the line is raw: with the usual output processing, a
  // terminal would send 0x0D 0x0A for it and the master would read 12 0D 0A instead of 12 0A FF.
  const std::uint8_t out[] = {0x12, 0x0A, 0xFF};
  std::uint32_t written = 0;
  ASSERT_TRUE(system->WriteBytes(opening.handle, out, sizeof out, written));
  EXPECT_EQ(written, sizeof out);
  std::uint8_t at_master[3] = {};
  std::size_t got = 0;
  // The bytes may arrive in several pieces, so each read continues where the last one ended. A
  // read that gives nothing or fails adds zero and counts as an attempt.
  for (int attempt = 0; attempt < 1000 && got < sizeof at_master; ++attempt) {
    const ssize_t count = read(pty.master(), at_master + got, sizeof at_master - got);
    got += count > 0 ? static_cast<std::size_t>(count) : 0;
  }
  EXPECT_EQ(std::vector<std::uint8_t>(at_master, at_master + got), std::vector<std::uint8_t>(out, out + 3));

  const std::uint8_t reply = 0x5A;
  ASSERT_EQ(write(pty.master(), &reply, 1), 1);
  std::uint8_t in = 0;
  std::uint32_t read_count = 0;
  for (int attempt = 0; attempt < 1000 && read_count == 0; ++attempt) {
    system->ReadBytes(opening.handle, &in, 1, read_count);
  }
  EXPECT_EQ(read_count, 1u);
  EXPECT_EQ(in, reply);
  system->ClosePort(opening.handle);
}

// A pseudo-terminal has no modem lines and keeps no count of receive errors: both readbacks say "not known",
// also for a handle that is no open port, and the port goes on working after them.
TEST_F(PosixSerialPtyTest, APseudoTerminalReadsBackNeitherModemLinesNorErrorCounts) {
  PtyPair pty;
  const auto system = System();
  const PortOpening opening = system->OpenPort(pty.slave_path());
  ASSERT_TRUE(opening.Opened());
  LineState line;
  line.BaudRate = 9600;
  line.ByteSize = 8;
  line.DtrControl = DtrControlEnable;
  line.RtsControl = RtsControlEnable;
  ASSERT_TRUE(system->SetLineState(opening.handle, line));

  struct Case {
    const char* what;
    PlatformHandle handle;
  };
  const std::vector<Case> cases{
      {"the open pseudo-terminal", opening.handle},
      {"a handle that is no open port", opening.handle + 100},
  };
  for (const Case& c : cases) {
    const ModemLines lines = system->ReadModemLines(c.handle);
    EXPECT_FALSE(lines.known) << c.what;
    EXPECT_FALSE(lines.dtr) << c.what;
    EXPECT_FALSE(lines.rts) << c.what;
    const LineErrorCounts errors = system->ReadLineErrors(c.handle);
    EXPECT_FALSE(errors.known) << c.what;
    EXPECT_EQ(errors.framing + errors.parity + errors.overrun + errors.breaks, 0u) << c.what;
  }

  const std::uint8_t out = 0x3C;
  std::uint32_t written = 0;
  ASSERT_TRUE(system->WriteBytes(opening.handle, &out, 1, written));
  EXPECT_EQ(written, 1u);
  std::uint8_t at_master = 0;
  ssize_t got = 0;
  for (int attempt = 0; attempt < 1000 && got <= 0; ++attempt) {
    got = read(pty.master(), &at_master, 1);
  }
  EXPECT_EQ(got, 1);
  EXPECT_EQ(at_master, out);
  EXPECT_FALSE(system->DeviceGone(opening.handle));
  EXPECT_TRUE(system->ClosePort(opening.handle));
}

// An open that finds no device, with USB devices listed as the stand-in folder holds them.
TEST_F(PosixSerialPtyTest, NoSuchDeviceAddsAHintWhenAChipHasNoTty) {
  const std::string hint = NoDeviceHint("CH340");
  // The wording is checked once in full here, so the cases below can compare with `hint` and still
  // stand for this exact text.
  ASSERT_EQ(hint,
            "a CH340 USB serial adapter is plugged in but has no device: another service may have claimed it "
            "(brltty does this on some distributions); check with journalctl -k and ls /dev/ttyUSB*");
  struct Case {
    const char* what;
    bool chip_without_tty;
    bool item;
    std::string path;
    const char* explanation_end;
  };
  const std::string missing = folder.File("ttyUSB7");
  // An ending with "; " is one that the hint follows directly. The others end without it because
  // no hint is expected there.
  const std::vector<Case> cases{
      {"a device named directly", true, false, missing,
       ": no such device; plug the adapter in, or name its device; "},
      {"the port item", true, true, missing,
       ": no such device; plug the adapter in and choose the port again, or set KORVANE_COM1 to its "
       "device; "},
      {"no such chip", false, false, missing, ": no such device; plug the adapter in, or name its device"},
      {"a device that is no serial port", true, false, "/dev/null",
       ": not a serial port; name the adapter's device"},
      {"a folder", true, false, folder.path().string(), ": not a serial port; name the adapter's device"},
  };
  for (const Case& c : cases) {
    // The cases share one temporary folder, so the devices of the case before are cleared first.
    // Otherwise the chip without a tty would still be listed in the "no such chip" case.
    fs::remove_all(usb_devices());
    fs::remove_all(folder.path() / "devices");
    // This adapter has its ttyUSB0 and is present in every case, so "no such chip" also shows that
    // an adapter with a device brings no hint. The chip added below has only a "driver" entry and
    // no tty.
    testing::AddFakeUsbDevice(usb_devices(), "1-1", "0403", "6001", {{"1.0", {"ttyUSB0"}}});
    if (c.chip_without_tty) {
      testing::AddFakeUsbDevice(usb_devices(), "1-2", "1a86", "7523", {{"1.0", {"driver"}}});
    }
    if (c.item) {
      setenv("KORVANE_COM1", c.path.c_str(), 1);
    } else {
      unsetenv("KORVANE_COM1");
    }
    const PortOpening opening = System()->OpenPort(c.item ? "Com1" : c.path);
    EXPECT_FALSE(opening.Opened()) << c.what;
    // The hint needs both a chip without a tty and a path that does not exist. /dev/null and the
    // folder do exist and are refused for what they are, so the chip is not mentioned for them.
    const bool hinted = c.chip_without_tty && c.path == missing;
    EXPECT_EQ(opening.hint, hinted ? hint : "") << c.what;
    EXPECT_EQ(ExplainPortOpening(kPosix, opening),
              (c.item ? "COM1 = " : "") + c.path + c.explanation_end + (hinted ? hint : ""))
        << c.what;
  }
}

}  // namespace
}  // namespace korvane::platform
