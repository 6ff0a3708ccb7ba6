// The low-latency request, through stand-ins for the driver's two serial-settings calls.
#include "platform/serial/posix/low_latency_posix.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/platform/serial/fake_serial_driver.h"

namespace korvane::platform {
namespace {

using testing::FakeSerialDriver;

// Sets up a fake driver from each table row, calls RequestLowLatency once through the driver's
// calls, then checks the result, the flags it wrote and the flags the driver is left with. Each
// row gets a driver of its own, so the calls recorded for one case cannot count towards the next.
TEST(RequestLowLatencyTest, AsksTheDriverAndKeepsItsOtherFlags) {
  struct Case {
    const char* what;
    bool answers_get;
    bool answers_set;
    int flags_before;
    std::optional<int> written;  // the flags written, if any
    LowLatency result;
    int flags_after;
  };
  // Two flags beside the low-latency one: a request that wrote ASYNC_LOW_LATENCY alone, instead of
  // adding it to the flags it read, would lose them and fail the first row.
  const int other = ASYNC_SKIP_TEST | ASYNC_SPD_HI;
  const std::vector<Case> cases{
      {"takes it", true, true, other, other | ASYNC_LOW_LATENCY, LowLatency::On, other | ASYNC_LOW_LATENCY},
      {"already has it", true, true, other | ASYNC_LOW_LATENCY, std::nullopt, LowLatency::On,
       other | ASYNC_LOW_LATENCY},
      {"refuses to be read", false, true, other, std::nullopt, LowLatency::Refused, other},
      {"refuses the change", true, false, other, other | ASYNC_LOW_LATENCY, LowLatency::Refused, other},
  };
  for (const Case& c : cases) {
    FakeSerialDriver driver;
    driver.answers_get = c.answers_get;
    driver.answers_set = c.answers_set;
    driver.flags = c.flags_before;
    EXPECT_EQ(RequestLowLatency(17, driver.Calls()), c.result) << c.what;
    EXPECT_EQ(driver.gets, 1) << c.what;
    EXPECT_EQ(driver.written_flags, c.written ? std::vector<int>{*c.written} : std::vector<int>{}) << c.what;
    EXPECT_EQ(driver.flags, c.flags_after) << c.what;
    // The expected vector is as long as the recorded one and filled with 17, so each recorded call
    // must have used the descriptor passed in, however many calls the case makes.
    EXPECT_EQ(driver.fds, std::vector<int>(driver.fds.size(), 17)) << c.what;
  }
}

}  // namespace
}  // namespace korvane::platform
