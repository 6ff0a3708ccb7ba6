// The Windows back end of the serial system, on Windows (under Wine in the cross-build's test run).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "link/serial_link.h"
#include "platform/serial/serial_system.h"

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

}  // namespace
}  // namespace korvane
