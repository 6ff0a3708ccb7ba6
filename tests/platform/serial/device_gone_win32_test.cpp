// The Windows back end notices a port whose device went away while open, under Wine, on a COM port whose
// pseudo-terminal loses its other side as an unplugged adapter does. Run by wine_pty_ports.py, which makes
// the terminals this program asks for.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>

#include "platform/serial/serial_system.h"
#include "tests/platform/serial/wine_pty_port.h"

namespace korvane {
namespace {

constexpr char kPort[] = "COM40";

using testing::AskPtyServer;

class DeviceGoneTest : public testing::WinePtyPortTest<kPort> {
 protected:
  // Every call the link makes on an open port, none of which may take a present device for gone.
  void UseThePort() {
    platform::SerialSystem& system = platform::Serial();
    const std::uint8_t out = 0x55;
    std::uint32_t written = 0;
    std::uint8_t in = 0;
    std::uint32_t read = 0;
    system.WriteBytes(port, &out, 1, written);
    system.BytesWaiting(port);
    system.ReadBytes(port, &in, 1, read);
  }
};

TEST_F(DeviceGoneTest, APresentDeviceIsNeverGone) {
  UseThePort();
  EXPECT_FALSE(platform::Serial().DeviceGone(port));
}

// The call that meets the unplugged device first, and what it reports.
struct GoneCase {
  const char* name;
  const char* what;
  std::function<void(PlatformHandle)> call;
};

void PrintTo(const GoneCase& c, std::ostream* out) {
  *out << c.what;
}

std::string GoneCaseName(const ::testing::TestParamInfo<GoneCase>& param) {
  return param.param.name;
}

class UnpluggedTest : public DeviceGoneTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(UnpluggedTest, TheFirstCallThatFailsMarksTheDeviceGone) {
  const GoneCase& c = GetParam();
  ASSERT_EQ(AskPtyServer("hang-up"), "done");
  EXPECT_FALSE(platform::Serial().DeviceGone(port)) << "nothing has met the unplugged device yet";
  c.call(port);
  EXPECT_TRUE(platform::Serial().DeviceGone(port)) << "after " << c.what;
}

INSTANTIATE_TEST_SUITE_P(Calls, UnpluggedTest,
                         ::testing::Values(GoneCase{"Write", "a write",
                                                    [](PlatformHandle port) {
                                                      const std::uint8_t out = 0x55;
                                                      std::uint32_t written = 0;
                                                      platform::Serial().WriteBytes(port, &out, 1, written);
                                                    }},
                                           GoneCase{"BytesWaiting", "a look at the bytes waiting",
                                                    [](PlatformHandle port) {
                                                      platform::Serial().BytesWaiting(port);
                                                    }}),
                         GoneCaseName);

}  // namespace
}  // namespace korvane
