// The link over real pseudo-terminals: the system's own serial back end, no fakes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "platform/serial/serial_system.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/pty_pair.h"
#include "tests/support/sim_process.h"

namespace korvane {
namespace {

using testing::PtyPair;
using testing::SimProcess;

// Opens the port under test by pointing KORVANE_COM1 at a pseudo-terminal, or at a path that is no
// serial port, and checks line settings, exclusive use, failed opens, hang-ups and a round trip
// with a simulator process. The tests share the global AppState, which the fixture resets before
// each one and whose link it closes afterwards. The timing helpers compare wall time with this
// process's user and system time, which shows whether an empty reply wait sleeps or spins.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall time and processor time of one reply wait that gets no byte.
struct WaitCost {
  double wall_ms;
  double processor_ms;
  std::uint32_t count;
};

// The buffer and count start at values that a wait without a byte must not produce by itself: 0xA5
// has to survive, while the 7 has to be overwritten with 0, which the callers check.
WaitCost TimeOneEmptyWait() {
  std::uint8_t buffer = 0xA5;
  std::uint32_t count = 7;
  const double processor_before = ProcessorSeconds();
  const auto wall_before = std::chrono::steady_clock::now();
  WaitForByte(buffer, count, ReplyTimeoutMs);
  const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - wall_before;
  EXPECT_EQ(buffer, 0xA5);
  return {wall.count(), (ProcessorSeconds() - processor_before) * 1000.0, count};
}

class LinkPtyTest : public ::testing::Test {
 protected:
  void SetUp() override { AppState = TAppState{}; }
  // The link is closed even when an assertion ended the test early, so no open port or path
  // setting reaches the next test.
  void TearDown() override {
    CloseLink();
    unsetenv("KORVANE_COM1");
  }

  // The variable has to be set before OpenLink, which looks up the device when it opens the port.
  // The last argument replaces any value left by an earlier call in the same test.
  static bool Open(const std::string& path) {
    setenv("KORVANE_COM1", path.c_str(), 1);
    auto component = std::make_unique<platform::TCommPortDriver>();
    component->Port = platform::TPortNumber::pnCustom;
    component->EnableDTROnOpen = false;
    return OpenLink(0, component);
  }
};

TEST_F(LinkPtyTest, OpenLeavesTheLineRawAt9600With8N1) {
  PtyPair pty;
  ASSERT_TRUE(Open(pty.slave_path()));
  ASSERT_TRUE(AppState.PortOpen);

  termios line{};
  // On this back end the port handle is a file descriptor, so the settings can be read straight
  // from the terminal.
  ASSERT_EQ(tcgetattr(static_cast<int>(AppState.PortHandle), &line), 0);
  EXPECT_EQ(cfgetospeed(&line), B9600);
  EXPECT_EQ(cfgetispeed(&line), B9600);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u)
      << "no parity, one stop bit, no hardware handshake";
  // Any of these input flags would alter or swallow bytes: ICRNL turns 0x0D into 0x0A, ISTRIP
  // clears the top bit, and IXON takes 0x11 and 0x13 as flow control. Replies can hold any byte
  // value.
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(line.c_oflag & OPOST, 0u);
}

TEST_F(LinkPtyTest, OpenIsExclusiveUntilClosed) {
  PtyPair pty;
  ASSERT_TRUE(Open(pty.slave_path()));

  EXPECT_EQ(platform::Serial().OpenPort("Com1").handle, InvalidHandleValue) << "second open by this program";

  const pid_t child = fork();
  if (child == 0) {
    // Another program: our own open, and for an ordinary user even a plain open of the device.
    const bool ours_refused = !platform::Serial().OpenPort("Com1").Opened();
    // Root is excused from the plain open, since an exclusively held terminal does not refuse a
    // privileged process.
    const bool plain_refused = geteuid() == 0 || open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY) < 0;
    // _exit ends the child without running the test framework's cleanup inherited from the parent.
    // The exit status is the only result the parent sees.
    _exit(ours_refused && plain_refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another program could open the port";

  CloseLink();
  AppState.PortOpen = false;
  // This open goes round the link, so AppState does not hold the handle and the test has to close
  // it itself.
  const PlatformHandle again = platform::Serial().OpenPort("Com1").handle;
  EXPECT_NE(again, InvalidHandleValue) << "closing releases the port";
  platform::Serial().ClosePort(again);
}

TEST_F(LinkPtyTest, WhatIsNotASerialPortFailsToOpen) {
  char regular_file[] = "/tmp/korvane-not-a-port.XXXXXX";
  // mkstemp fills in the XXXXXX and creates the file, so the list below names an existing regular
  // file. Its descriptor is closed at once because only the path is needed.
  const int fd = mkstemp(regular_file);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const std::string& path :
       std::vector<std::string>{"/nonexistent/korvane-port", "/dev/null", "/tmp", regular_file}) {
    // A fresh state for each path keeps one attempt's result from being taken for the next one's.
    AppState = TAppState{};
    EXPECT_FALSE(Open(path)) << path;
    EXPECT_FALSE(AppState.PortOpen) << path;
    EXPECT_EQ(AppState.PortHandle, InvalidHandleValue) << path;
  }
  unlink(regular_file);
}

TEST_F(LinkPtyTest, AfterAFailedOpenEveryWaitRunsItsFullWindowWithoutSpinning) {
  ASSERT_FALSE(Open("/nonexistent/korvane-port"));
  const WaitCost cost = TimeOneEmptyWait();
  EXPECT_EQ(cost.count, 0u);
  // A wait that returned early for want of a port would shorten every exchange, so the full window
  // must pass even with no device to wait on.
  EXPECT_GE(cost.wall_ms, ReplyTimeoutMs);
  EXPECT_LT(cost.processor_ms, cost.wall_ms / 2) << "the wait kept a processor busy";
}

TEST_F(LinkPtyTest, PeerGoingAwayMidExchangeEndsTheWaitWithoutSpinning) {
  PtyPair pty;
  ASSERT_TRUE(Open(pty.slave_path()));
  SendByte(QueryPageAddr);
  std::uint8_t sent = 0;
  // Reading the byte at the master end first proves the query got through, so the hang-up falls
  // between query and reply.
  ASSERT_EQ(read(pty.master(), &sent, 1), 1);
  EXPECT_EQ(sent, QueryPageAddr);
  pty.CloseMaster();

  const WaitCost cost = TimeOneEmptyWait();
  EXPECT_EQ(cost.count, 0u);
  EXPECT_GE(cost.wall_ms, ReplyTimeoutMs);
  EXPECT_LT(cost.processor_ms, cost.wall_ms / 2) << "the wait kept a processor busy";
  SendByte(QueryNext);  // writing to a port whose peer is gone fails quietly
}

using testing::OpenDescriptors;

TEST_F(LinkPtyTest, APeerThatWentAwayIsSeenWithoutAReadAndTheLinkClosesThePortWithoutALeak) {
  // Counted before the pair exists. The inner scope destroys the pair before the second count, so
  // a difference would come from a port left open.
  const int before = OpenDescriptors();
  {
    PtyPair pty;
    ASSERT_TRUE(Open(pty.slave_path()));
    EXPECT_FALSE(platform::Serial().DeviceGone(AppState.PortHandle));
    EXPECT_FALSE(LinkPortGone());
    pty.CloseMaster();
    // DeviceGone has to be asked first, while the handle is still valid: LinkPortGone closes the
    // port when it finds the peer gone and sets the handle to InvalidHandleValue.
    EXPECT_TRUE(platform::Serial().DeviceGone(AppState.PortHandle)) << "a hang-up shows between exchanges";
    EXPECT_TRUE(LinkPortGone());
    EXPECT_FALSE(AppState.PortOpen);
    EXPECT_EQ(AppState.PortHandle, InvalidHandleValue);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(LinkPtyTest, APeerGoingAwayDuringAReplyWaitClosesThePortAtThatRead) {
  PtyPair pty;
  ASSERT_TRUE(Open(pty.slave_path()));
  SendByte(QueryPageAddr);
  pty.CloseMaster();
  std::uint8_t byte = 0;
  std::uint32_t count = 0;
  WaitForByte(byte, count, ReplyTimeoutMs);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(AppState.PortOpen) << "closed by the read that saw the hang-up";
  // The answer stays true once the port is closed, so a caller can still learn of the loss after
  // the read that noticed it.
  EXPECT_TRUE(LinkPortGone());
}

TEST_F(LinkPtyTest, QueryAndCommandRoundTripThroughTheSimulator) {
  SimProcess sim({"--page", "3", "--addr", "0x1A"});
  ASSERT_TRUE(Open(sim.WaitForPort()));

  std::uint8_t page = 0, addr = 0;
  ASSERT_TRUE(ReadPageAddr(page, addr));
  EXPECT_EQ(page, 0x3);
  EXPECT_EQ(addr, 0x1A);

  bool ok = false;
  SendCommand(CommandCode, CmdPageUp, ok);
  EXPECT_TRUE(ok);
  SendCommand(CommandCode, CmdAddrDown, ok);
  EXPECT_TRUE(ok);

  std::string page_text, addr_text, data_text;
  // One page up from 3 gives $4 and one address down from 0x1A gives $19, so both commands must
  // have moved the simulator's cursor as well as being acknowledged.
  EXPECT_TRUE(ReadAll(page_text, addr_text, data_text));
  EXPECT_EQ(page_text, "$4");
  EXPECT_EQ(addr_text, "$19");
  EXPECT_EQ(data_text, "$00");
}

}  // namespace
}  // namespace korvane
