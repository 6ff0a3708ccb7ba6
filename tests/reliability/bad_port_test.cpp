// Ports that cannot be used: the window starts with "Status: Error", says in the status line's tool tip and
// on standard error which device was tried and why it failed, and stays usable, whatever the port names. The
// system's own serial back end throughout; nothing here opens a real serial device.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/form_main.h"
#include "common/app_state.h"
#include "platform/serial/posix/port_lock_posix.h"
#include "platform/serial/posix/serial_system_posix.h"
#include "platform/serial/serial_system.h"
#include "platform/window/application.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_folder.h"

namespace korvane::testing {
namespace {

// A child process that opened the port through our own serial back end and holds it until this object goes:
// it then closes the port (removing its lock file) and ends, and is waited for by its process id, also when
// the test fails.
class PortHolder {
 public:
  explicit PortHolder(const std::string& device) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) {
      throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      setenv("KORVANE_COM1", device.c_str(), 1);
      const platform::PortOpening opening = platform::Serial().OpenPort("Com1");
      const char answer = opening.Opened() ? 'y' : 'n';
      (void)!write(ready[1], &answer, 1);
      char ignored = 0;
      (void)!read(release[0], &ignored, 1);  // returns when the parent closes its end or goes away
      platform::Serial().ClosePort(opening.handle);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char answer = 'n';
    holding_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  ~PortHolder() {
    if (release_ >= 0) {
      close(release_);
    }
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  bool holding() const { return holding_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holding_ = false;
};

class BadPortTest : public ::testing::Test {
 protected:
  BadPortTest() {
    AppState = TAppState{};
    platform::Application.SetTitleFromProgramPath("/usr/bin/korvane");
  }
  ~BadPortTest() override {
    if (form != nullptr) {
      form->Close();
    }
    platform::Application.Reset();
    unsetenv("KORVANE_COM1");
  }

  // The window started with COM1 naming `device`: it must say "Status: Error", explain `reason` (words the
  // explanation holds) in the status line's tool tip and in one line on standard error, show no dialog and
  // keep every control usable; an operation started anyway reads nothing and STOP ends it.
  void ExpectTheWindowReportsTheErrorAndStaysUsable(const std::string& device, platform::OpenFailure failure,
                                                    const std::string& reason) {
    setenv("KORVANE_COM1", device.c_str(), 1);
    const platform::PortOpening opening = platform::Serial().OpenPort("Com1");
    EXPECT_FALSE(opening.Opened()) << "opened " << device;
    EXPECT_EQ(opening.failure, failure) << ExplainPortOpening(platform::PortConvention::Posix, opening);

    ::testing::internal::CaptureStderr();
    platform::Application.CreateForm(form);
    const std::string error_output = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(form->Label_Status->Caption(), "Status: Error");
    const std::string tip = form->Label_Status->Hint();
    EXPECT_EQ(tip.rfind("COM1 = " + device + ": ", 0), 0u) << tip;
    EXPECT_NE(tip.find(reason), std::string::npos) << tip;
    EXPECT_EQ(error_output, "korvane: " + tip + "\n");
    EXPECT_FALSE(AppState.PortOpen);
    EXPECT_TRUE(toolkit.dialogs.empty());
    EXPECT_FALSE(form->Timer1->Enabled());
    for (const auto& control : form->Controls()) {
      EXPECT_TRUE(control->Enabled()) << control->Name();
    }

    form->Edit_Page->UserChangedText("$1");
    form->Edit_Address->UserChangedText("$02");
    form->Edit_Data->UserChangedText("$03");
    form->Button_GotoPageAddr->Click();
    form->Timer1->Fire();
    EXPECT_EQ(form->Label_Page->Caption(), "$");
    EXPECT_EQ(form->Label_Address->Caption(), "$");
    EXPECT_EQ(form->Label_Data->Caption(), "$");
    form->Button_Stop->Click();
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_TRUE(form->Button_GotoPageAddr->Enabled() && form->Button_ChangeData->Enabled() &&
                form->Button_SaveData->Enabled());
    EXPECT_TRUE(toolkit.dialogs.empty());
  }

  TempFolder folder;
  FakeToolkit toolkit;
  TForm_Main* form = nullptr;
};

// Paths that name no serial device at all.
struct NotAPort {
  const char* what;
  std::function<std::string(const TempFolder&)> make;
  platform::OpenFailure failure;
  const char* reason;
};

constexpr auto kNoSuchDevice = platform::OpenFailure::NoSuchDevice;
constexpr auto kNotASerialPort = platform::OpenFailure::NotASerialPort;
constexpr const char* kNoSuchDeviceText = "no such device; plug the adapter in";
constexpr const char* kNotASerialPortText = "not a serial port; set KORVANE_COM1 to the adapter's device";

void PrintTo(const NotAPort& c, std::ostream* os) {
  *os << c.what;
}

class NotAPortTest : public BadPortTest, public ::testing::WithParamInterface<NotAPort> {};

TEST_P(NotAPortTest, OpeningFailsAndTheWindowStaysUsable) {
  ExpectTheWindowReportsTheErrorAndStaysUsable(GetParam().make(folder), GetParam().failure,
                                               GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NotAPortTest,
    ::testing::Values(NotAPort{"missing path", [](const TempFolder& dir) { return dir.File("no-such-port"); },
                               kNoSuchDevice, kNoSuchDeviceText},
                      NotAPort{"directory", [](const TempFolder& dir) { return dir.path().string(); },
                               kNotASerialPort, kNotASerialPortText},
                      NotAPort{"regular file",
                               [](const TempFolder& dir) {
                                 std::ofstream(dir.File("file")) << "not a port\n";
                                 return dir.File("file");
                               },
                               kNotASerialPort, kNotASerialPortText},
                      NotAPort{"dev null", [](const TempFolder&) { return std::string("/dev/null"); },
                               kNotASerialPort, kNotASerialPortText},
                      NotAPort{"named pipe",
                               [](const TempFolder& dir) {
                                 mkfifo(dir.File("fifo").c_str(), 0600);
                                 return dir.File("fifo");
                               },
                               kNotASerialPort, kNotASerialPortText},
                      NotAPort{"link to dev null",
                               [](const TempFolder& dir) {
                                 symlink("/dev/null", dir.File("null-link").c_str());
                                 return dir.File("null-link");
                               },
                               kNotASerialPort, kNotASerialPortText}),
    // A variable of blanks alone counts as unset, so COM1 would stand for the machine's own port: that rule
    // is checked in the port naming table, never here, where it would open a real device.
    [](const ::testing::TestParamInfo<NotAPort>& param_info) {
      std::string name = param_info.param.what;
      for (char& c : name) {
        c = c == ' ' ? '_' : c;
      }
      return name;
    });

TEST_F(BadPortTest, DeviceWithoutPermission) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root opens a device whatever its mode; run as an ordinary user";
  }
  PtyPair pty;
  ASSERT_EQ(chmod(pty.slave_path().c_str(), 0), 0);
  ExpectTheWindowReportsTheErrorAndStaysUsable(pty.slave_path(), platform::OpenFailure::PermissionDenied,
                                               "permission denied; add your user to the dialout group, then "
                                               "log in again");
}

TEST_F(BadPortTest, PortHeldByAnotherProgram) {
  PtyPair pty;
  PortHolder holder(pty.slave_path());
  ASSERT_TRUE(holder.holding()) << "the other program could not open the port";
  // The other program is named where the system's lock folder let it write its lock file.
  const std::string lock_folder = platform::ChooseLockFolder(platform::PosixPortPaths{}.lock_folders);
  const bool lock_written =
      !lock_folder.empty() &&
      access((lock_folder + "/" + *platform::LockFileNameOfDevice(pty.slave_path())).c_str(), F_OK) == 0;
  const std::string other =
      lock_written ? "bad_port_test (pid " + std::to_string(holder.pid()) + ")" : "another program";
  ExpectTheWindowReportsTheErrorAndStaysUsable(pty.slave_path(), platform::OpenFailure::InUse,
                                               "in use by " + other + "; close it and choose the port again");
}

}  // namespace
}  // namespace korvane::testing
