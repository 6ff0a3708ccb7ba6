// The Windows back end of the serial system, on Windows (under Wine in the cross-build's test run).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/serial_link.h"
#include "platform/serial/serial_system.h"
#include "platform/serial/win32/serial_system_win32.h"

namespace korvane {
namespace {

// The null device plays a serial driver that ignores the read time-outs: every read succeeds at once and
// delivers nothing.
class DriverIgnoringTimeoutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
  }
  void TearDown() override { CloseHandle(device); }

  HANDLE device = INVALID_HANDLE_VALUE;
};

TEST_F(DriverIgnoringTimeoutsTest, EveryEmptyReadWaitsForTheNextMillisecond) {
  platform::SerialSystem& system = platform::Serial();
  constexpr std::uint32_t kReads = 25;
  const std::uint32_t start = system.TickCount();
  for (std::uint32_t i = 0; i < kReads; ++i) {
    std::uint8_t byte = 0;
    std::uint32_t read = 99;
    EXPECT_TRUE(system.ReadBytes(reinterpret_cast<PlatformHandle>(device), &byte, 1, read));
    EXPECT_EQ(read, 0u);
  }
  // Each read ends on a later millisecond than it started, so the counter has moved on once per read: a
  // wait for a reply made of such reads does not spin.
  EXPECT_GE(static_cast<std::uint32_t>(system.TickCount() - start), kReads);
}

// The pause sleeps for most of its length; by the tool's own clock it still never ends early.
TEST(SystemPauseTest, EndsOnlyOnceTheCounterHasMovedOnByMoreThanMs) {
  platform::SerialSystem& system = platform::Serial();
  for (int i = 0; i < 20; ++i) {
    const std::uint32_t before = system.TickCount();
    DelayMs(10);
    EXPECT_GT(static_cast<std::uint32_t>(system.TickCount() - before), 10u);
  }
}

// ClearCommError's flags counted as receive errors: each flag of an error once, whatever else is set.
TEST(CountCommErrorsTest, EachErrorFlagCountsOnce) {
  struct Case {
    const char* what;
    std::vector<DWORD> readings;
    platform::LineErrorCounts counts;
  };
  const std::vector<Case> cases{
      {"no flag", {0}, {false, 0, 0, 0, 0}},
      {"a framing error", {CE_FRAME}, {false, 1, 0, 0, 0}},
      {"a parity error", {CE_RXPARITY}, {false, 0, 1, 0, 0}},
      {"the chip's overrun", {CE_OVERRUN}, {false, 0, 0, 1, 0}},
      {"the queue's overrun", {CE_RXOVER}, {false, 0, 0, 1, 0}},
      {"both overruns in one reading", {CE_OVERRUN | CE_RXOVER}, {false, 0, 0, 1, 0}},
      {"a break with a framing error", {CE_BREAK | CE_FRAME}, {false, 1, 0, 0, 1}},
      {"flags that are no receive error", {CE_TXFULL | CE_MODE}, {false, 0, 0, 0, 0}},
      {"three readings", {CE_FRAME, CE_FRAME | CE_RXPARITY, 0, CE_FRAME}, {false, 3, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    platform::LineErrorCounts counts;
    for (DWORD flags : c.readings) {
      platform::CountCommErrors(flags, counts);
    }
    EXPECT_EQ(counts.framing, c.counts.framing) << c.what;
    EXPECT_EQ(counts.parity, c.counts.parity) << c.what;
    EXPECT_EQ(counts.overrun, c.counts.overrun) << c.what;
    EXPECT_EQ(counts.breaks, c.counts.breaks) << c.what;
    EXPECT_FALSE(counts.known) << "counting does not make the counts known";
  }
}

// Neither reading is known without a port, or on a handle that is no serial port.
TEST(LineReadbackTest, NotKnownWithoutASerialPort) {
  HANDLE null_device =
      CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null_device, INVALID_HANDLE_VALUE);
  for (PlatformHandle port : {InvalidHandleValue, reinterpret_cast<PlatformHandle>(null_device)}) {
    EXPECT_FALSE(platform::Serial().ReadModemLines(port).known);
    EXPECT_FALSE(platform::Serial().ReadLineErrors(port).known);
  }
  CloseHandle(null_device);
}

}  // namespace
}  // namespace korvane
