// Pulling the emulated USB adapter out of the virtual machine in the middle of a Go to (QEMU's device_del,
// done by the host when asked) and plugging it back in (device_add): the link sees the device gone at the
// exchange it was pulled in, closes the port, and once udev lists the adapter again opens it by its
// /dev/serial/by-id name, on the same kernel device, and the Go to finishes. No descriptor is left behind.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/app_state.h"
#include "common/goto_state.h"
#include "engine/navigation.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "platform/serial/serial_system.h"
#include "platform/text/text_conversion.h"
#include "tests/support/open_descriptors.h"
#include "tests/vm/exchange_tries.h"
#include "tests/vm/guest_settings.h"
#include "tests/vm/host_requests.h"
#include "tests/vm/pull_before_write.h"

namespace korvane::vm {
namespace {

using testing::OpenDescriptors;

// Waits until the system lists the adapter again (udev has made its /dev/serial/by-id link).
bool WaitForTheAdapterListed(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!platform::Serial().ListPorts().empty()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

struct GotoRun {
  std::uint8_t page;
  std::uint8_t address;
  std::string page_text, address_text, data_text;

  bool Step() { return GotoStep(page, address, page_text, address_text, data_text); }
};

class VmUnplugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KORVANE_COM1");
    unsetenv("KORVANE_COM2");
    AppState = TAppState{};
  }
  void TearDown() override {
    platform::InstallSerialSystem(nullptr);
    CloseLink();
    AppState = TAppState{};
  }
};

TEST_F(VmUnplugTest, PulledMidGotoTheLinkSaysGoneAndReopensByItsByIdNameOnceItIsBack) {
  const int descriptors_before = OpenDescriptors();
  PullBeforeWrite pulling(platform::Serial(), Settings().exchange);
  platform::InstallSerialSystem(&pulling);

  std::unique_ptr<platform::TCommPortDriver> component = NewPreOpenComponent();
  platform::PortOpening opening;
  ASSERT_TRUE(OpenLink(0, component, opening));
  ASSERT_EQ(opening.device.path, Settings().adapter_link);
  const std::string described = platform::DescribePortDevice(opening.device);
  ASSERT_EQ(described, "COM1 = " + Settings().adapter_link + " (/dev/ttyUSB0)");

  std::uint8_t page = 0;
  std::uint8_t address = 0;
  ASSERT_TRUE(WithinTries("the page/address query", [&] { return ReadPageAddr(page, address); }));
  GotoRun go{
      static_cast<std::uint8_t>((page + 6) % 16), static_cast<std::uint8_t>(address + 0x31), {}, {}, {}};
  AppState.GotoState = GotoStart;
  AppState.ConfirmCount = 0;
  for (int step = 0; step < 3; ++step) {
    ASSERT_FALSE(go.Step()) << "the Go to ended before the adapter was pulled";
  }

  // Pulled between the two halves of the next query: after its code went out and was answered, before the
  // byte that asks for the second half. (A step whose first reply was held back never gets there; the next
  // one does.)
  pulling.Arm(QueryNext);
  bool done = false;
  for (int step = 0; step < kExchangeTries && pulling.PullOutcome().empty(); ++step) {
    done = go.Step();
  }
  ASSERT_EQ(pulling.PullOutcome(), "done") << "the host did not pull the adapter";
  EXPECT_FALSE(done);
  EXPECT_TRUE(LinkPortGone()) << "the link did not see the device go at the exchange it went in";
  EXPECT_FALSE(AppState.PortOpen) << "the port of a gone device stays open";
  EXPECT_EQ(AppState.PortHandle, InvalidHandleValue);
  EXPECT_EQ(ExplainGonePort(),
            described + ": the adapter was unplugged; the port is reopened once it is back");

  ASSERT_EQ(AskHost(Settings().exchange, "plug", std::chrono::seconds(60)), "done");
  ASSERT_TRUE(WaitForTheAdapterListed(std::chrono::seconds(30))) << "udev did not list the adapter again";
  EXPECT_TRUE(LinkPortGone()) << "the gone state ended before the port was opened again";
  component = NewPreOpenComponent();
  ASSERT_TRUE(ReopenGoneLink(component, opening))
      << platform::ExplainPortOpening(platform::ThisSystemConvention(), opening);
  EXPECT_FALSE(LinkPortGone());
  EXPECT_TRUE(AppState.PortOpen);
  // The same kernel device: had the link kept the old descriptor, the adapter would have come back as
  // /dev/ttyUSB1.
  EXPECT_EQ(platform::DescribePortDevice(opening.device), described);

  for (int step = 0; step < 300 && !done; ++step) {
    done = go.Step();
  }
  ASSERT_TRUE(done) << "the Go to did not finish after the adapter came back";
  EXPECT_EQ(go.page_text, PageToText(go.page));
  EXPECT_EQ(go.address_text, ByteToText(go.address));
  EXPECT_EQ(go.data_text, ByteToText(ImageBytes()[go.page * 256u + go.address]));

  CloseLink();
  AppState.PortOpen = false;
  platform::InstallSerialSystem(nullptr);
  EXPECT_EQ(OpenDescriptors(), descriptors_before) << "a descriptor was left open";
}

}  // namespace
}  // namespace korvane::vm
