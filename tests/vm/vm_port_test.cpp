// The link on two real kernel serial drivers inside the virtual machine: QEMU's emulated FTDI adapter
// (ftdi_sio, named by udev under /dev/serial/by-id) and a 16550 UART (8250, /dev/ttyS1), each with
// korvane-sim on the host behind it. Runs as an ordinary user in the dialout group.
#include <fcntl.h>
#include <linux/serial.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "common/goto_state.h"
#include "engine/navigation.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "platform/serial/serial_system.h"
#include "platform/text/text_conversion.h"
#include "tests/vm/exchange_tries.h"
#include "tests/vm/guest_settings.h"

namespace korvane::vm {
namespace {

// One real driver and how the link reaches it.
struct Driver {
  const char* name;
  // Passed to OpenLink and used as the index into PortTable.
  std::uint8_t item;   // 0: COM1, 1: COM2
  const char* device;  // the kernel's device
  bool by_id;          // opened through the adapter's /dev/serial/by-id link
};

// How a failure names the driver.
void PrintTo(const Driver& driver, std::ostream* out) {
  *out << driver.name << " (" << driver.device << ")";
}

const Driver kFtdi{"ftdi_sio", 0, "/dev/ttyUSB0", true};
const Driver kUart{"serial8250", 1, "/dev/ttyS1", false};

std::string OpenedPath(const Driver& driver) {
  return driver.by_id ? Settings().adapter_link : driver.device;
}

// /dev/ttyUSB0 gives /run/lock/LCK..ttyUSB0, also when the port was opened through its by-id link.
std::string LockFileOf(const Driver& driver) {
  return "/run/lock/LCK.." + std::filesystem::path(driver.device).filename().string();
}

// The handle is the POSIX descriptor itself, so the tests can put termios and ioctl questions
// straight to the kernel. Meaningful only while the link is open.
int Descriptor() {
  return static_cast<int>(AppState.PortHandle);
}

TEST(VmPortNaming, Com1IsTheAdaptersByIdLinkAndCom2TheSecondUart) {
  unsetenv("KORVANE_COM1");
  unsetenv("KORVANE_COM2");
  const std::vector<platform::ListedPort> listing = platform::Serial().ListPorts();
  // Fatal, because the checks below read listing[0]. The UART is not expected in this list, only
  // among the port items.
  ASSERT_EQ(listing.size(), 1u) << "the guest has one USB serial adapter";
  EXPECT_EQ(listing[0].name, Settings().adapter_link);
  EXPECT_EQ(listing[0].device, kFtdi.device);
  EXPECT_EQ(DescribePortItems(),
            (std::vector<std::string>{"COM1 = " + Settings().adapter_link + " (" + kFtdi.device + ")",
                                      std::string("COM2 = ") + kUart.device}));
}

// Runs each test once per driver from a fresh AppState. A test opens the port itself through
// Open(); TearDown closes it even after a failed assertion.
class VmDriverTest : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override {
    // TIOCEXCL does not stop a privileged process, so as root the plain open in the second-open
    // test would succeed. A fatal failure here keeps the test body from running.
    ASSERT_NE(geteuid(), 0u) << "these checks need an ordinary user: root passes exclusive access";
    unsetenv("KORVANE_COM1");
    unsetenv("KORVANE_COM2");
    AppState = TAppState{};
  }
  void TearDown() override {
    // Closed before the reset, while AppState still holds the open handle.
    CloseLink();
    AppState = TAppState{};
  }

  // Opens the driver's port item as the window does.
  void Open() {
    std::unique_ptr<platform::TCommPortDriver> component = NewPreOpenComponent();
    ASSERT_TRUE(OpenLink(GetParam().item, component, opening_))
        << platform::ExplainPortOpening(platform::ThisSystemConvention(), opening_);
    ASSERT_EQ(opening_.device.path, OpenedPath(GetParam()));
  }

  // Filled by Open() and kept, so that a test can check what the opening reported.
  platform::PortOpening opening_;
};

TEST_P(VmDriverTest, TheOpenLineIs9600Baud8N1WithoutFlowControlAndWithDtrAndRtsOff) {
  Open();
  termios line{};
  ASSERT_EQ(tcgetattr(Descriptor(), &line), 0);
  EXPECT_EQ(cfgetospeed(&line), B9600);
  EXPECT_EQ(cfgetispeed(&line), B9600);
  // CSIZE masks the whole size field, which is compared as one value because CS8 is more than a
  // single flag.
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u) << "no parity, one stop bit, no RTS/CTS";
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY), 0u) << "no XON/XOFF";
  // No line buffering, echo or signal characters: reply bytes must arrive as they are, without
  // waiting for a newline.
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);

  int lines = 0;
  // termios does not hold the state of DTR and RTS, so the driver is asked for it.
  ASSERT_EQ(ioctl(Descriptor(), TIOCMGET, &lines), 0) << "the driver reports its modem lines";
  EXPECT_EQ(lines & TIOCM_DTR, 0) << "DTR is raised";
  EXPECT_EQ(lines & TIOCM_RTS, 0) << "RTS is raised";
}

TEST_P(VmDriverTest, TheDriverTakesTheLowLatencyRequest) {
  Open();
  // First what the opening reported, then the flag read back from the kernel, so a request that
  // was accepted but not applied would show.
  EXPECT_EQ(opening_.low_latency, platform::LowLatency::On);
  serial_struct settings{};
  ASSERT_EQ(ioctl(Descriptor(), TIOCGSERIAL, &settings), 0) << "the driver reports its settings";
  EXPECT_NE(static_cast<unsigned>(settings.flags) & ASYNC_LOW_LATENCY, 0u)
      << "the driver's own settings show no low latency";
}

TEST_P(VmDriverTest, ASecondOpenIsRefusedHereAndInAnotherProgram) {
  Open();
  const platform::PortOpening again = platform::Serial().OpenPort(PortTable[GetParam().item].ComName);
  EXPECT_FALSE(again.Opened());
  EXPECT_EQ(again.failure, platform::OpenFailure::InUse);
  // Reached only when the check above has failed: the unexpected second handle is closed so it
  // does not stay open into later tests.
  if (again.Opened()) {
    platform::Serial().ClosePort(again.handle);
  }

  // The child inherits the open descriptor, but its own opens are new ones and must be refused
  // like those of an unrelated program.
  const pid_t child = fork();
  if (child == 0) {
    const platform::PortOpening other = platform::Serial().OpenPort(PortTable[GetParam().item].ComName);
    // Goes around the serial back end, so only the kernel's exclusive mode can refuse it.
    // O_NONBLOCK avoids waiting for a carrier, and O_NOCTTY keeps the line from becoming the
    // controlling terminal.
    const int plain = open(GetParam().device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool refused =
        !other.Opened() && other.failure == platform::OpenFailure::InUse && plain < 0 && errno == EBUSY;
    // Leaves without running the test program's exit handlers or flushing its copied output
    // buffers; the verdict travels as the exit status, 0 for refused.
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "another program opened " << GetParam().device << " (our open, or a plain open past TIOCEXCL)";
}

TEST_P(VmDriverTest, TheLockFileIsNamedAfterTheKernelsDeviceWhileThePortIsOpen) {
  Open();
  const std::string lock = LockFileOf(GetParam());
  std::ifstream in(lock);
  ASSERT_TRUE(in) << lock << " is missing while " << OpenedPath(GetParam()) << " is open";
  // Stays 0 when the file holds no number, which never equals this process's id.
  long pid = 0;
  in >> pid;
  EXPECT_EQ(pid, static_cast<long>(getpid())) << lock << " names another process";
  // Closed here rather than in TearDown, so the removal of the lock file can be checked.
  CloseLink();
  AppState.PortOpen = false;
  EXPECT_FALSE(std::filesystem::exists(lock)) << lock << " stays after the port was closed";
}

TEST_P(VmDriverTest, QueriesACommandFrameAndAGoToWorkAgainstTheSimulator) {
  Open();
  // Outside the 16 pages, so a query that reported success without storing a page would fail the
  // range check below.
  std::uint8_t page = 0xFF;
  std::uint8_t address = 0;
  ASSERT_TRUE(WithinTries("the page/address query", [&] { return ReadPageAddr(page, address); }));
  ASSERT_LT(page, 16);
  std::uint8_t data = 0;
  std::uint8_t status = 0;
  ASSERT_TRUE(WithinTries("the data query", [&] { return ReadData(data, status); }));
  EXPECT_EQ(status, StatusValidLow);
  // The data query carries no position: it returns the cell under the cursor just read. Page 2,
  // address 0x10 is byte 2 * 256 + 16 = 528 of the image.
  EXPECT_EQ(data, ImageBytes()[page * 256u + address]);
  // The start command changes nothing, so it may be sent again; the Go to below moves the cursor.
  EXPECT_TRUE(WithinTries("the start command", [] {
    bool accepted = false;
    SendCommand(CommandCode, CmdStart, accepted);
    return accepted;
  }));

  // Both parts always differ from the current position, so the Go to has to move each. From page
  // 14, address 0x05 the target is 17 % 16 = page 1 and, wrapping below zero, address 0xFA.
  const auto target_page = static_cast<std::uint8_t>((page + 3) % 16);
  const auto target_address = static_cast<std::uint8_t>(address - 0x0B);
  std::string page_text;
  std::string address_text;
  std::string data_text;
  // GotoStep keeps its progress in AppState between calls, so the state is set before the first
  // step.
  AppState.GotoState = GotoStart;
  AppState.ConfirmCount = 0;
  bool done = false;
  // The bound turns a Go to that never settles into a failure instead of a hang.
  for (int step = 0; step < 200 && !done; ++step) {
    done = GotoStep(target_page, target_address, page_text, address_text, data_text);
  }
  ASSERT_TRUE(done) << "the Go to did not finish";
  EXPECT_EQ(page_text, PageToText(target_page));
  EXPECT_EQ(address_text, ByteToText(target_address));
  EXPECT_EQ(data_text, ByteToText(ImageBytes()[target_page * 256u + target_address]));
}

// The result ends the test's name, as in Drivers/VmDriverTest.X/ftdi_sio, so driver names must be
// unique and hold only letters, digits and underscores.
std::string DriverName(const ::testing::TestParamInfo<Driver>& case_info) {
  return case_info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Drivers, VmDriverTest, ::testing::Values(kFtdi, kUart), DriverName);

}  // namespace
}  // namespace korvane::vm
