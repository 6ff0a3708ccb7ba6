/*
 * Tests how the link opens, closes and reopens its port, and how DelayMs and WaitForByte keep
 * time, on a fake serial system with its own clock. OpenLink goes to the port twice: first a
 * pre-open with the component's settings, which is closed again, then the link's own open under a
 * second name, after which the component is gone. The tests compare the fake's call log, line
 * settings and clock with the handle and open flag in the global AppState. The last ones unplug
 * the device and follow the link from noticing the loss to opening the port again.
 */
#include "link/serial_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "tests/support/fake_serial_system.h"

namespace korvane {
namespace {

using platform::TCommPortDriver;
using testing::FakeSerialSystem;

class SerialLinkTest : public ::testing::Test {
 protected:
  // AppState is global, so a handle or open flag left by an earlier test would otherwise show up
  // in this one.
  SerialLinkTest() { AppState = TAppState{}; }

  // The component as the window designs it.
  static std::unique_ptr<TCommPortDriver> DesignedComponent() {
    auto component = std::make_unique<TCommPortDriver>();
    component->Port = platform::TPortNumber::pnCustom;
    // Index 0 still pre-opens COM1 with this component, so the index given to OpenLink overrides
    // the name set here.
    component->PortName = "\\\\.\\COM2";
    component->EnableDTROnOpen = false;
    return component;
  }

  FakeSerialSystem port;
};

struct PortCase {
  std::uint8_t index;
  const char* pre_open_name;
  const char* link_name;
};
void PrintTo(const PortCase& c, std::ostream* os) {
  *os << "index " << int(c.index);
}

class OpenLinkPortTest : public SerialLinkTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(OpenLinkPortTest, PreOpensThenOpensAndConfiguresInOrder) {
  auto component = DesignedComponent();
  ASSERT_TRUE(OpenLink(GetParam().index, component));

  // The whole log is compared, so the order counts. The pre-open's handle must be closed before
  // the link opens the same port, and the link reads the line settings before it writes them back
  // changed.
  const std::vector<std::string> expected = {std::string("open ") + GetParam().pre_open_name,
                                             "get",
                                             "set",
                                             "purge 15",
                                             "queues 2048 2048",
                                             "timeouts",
                                             "close",
                                             std::string("open ") + GetParam().link_name,
                                             "queues 20 20",
                                             "get",
                                             "set"};
  EXPECT_EQ(port.calls, expected);
  EXPECT_EQ(component, nullptr) << "the serial component is destroyed by the open";
  EXPECT_TRUE(AppState.PortOpen);
  EXPECT_NE(AppState.PortHandle, InvalidHandleValue);
}

INSTANTIATE_TEST_SUITE_P(BothPorts, OpenLinkPortTest,
                         ::testing::Values(PortCase{0, "\\\\.\\COM1", "Com1"},
                                           PortCase{1, "\\\\.\\COM2", "Com2"}));

TEST_F(SerialLinkTest, PreOpenAppliesTheComponentSettings) {
  auto component = DesignedComponent();
  ASSERT_TRUE(OpenLink(0, component));
  // One entry comes from the pre-open and one from the link. The ASSERT guards the indexing below.
  ASSERT_EQ(port.lines_set.size(), 2u);

  const platform::LineState& pre_open = port.lines_set[0];
  EXPECT_EQ(pre_open.BaudRate, 9600u);
  EXPECT_EQ(pre_open.ByteSize, 8);
  EXPECT_EQ(pre_open.Parity, platform::NoParity);
  EXPECT_EQ(pre_open.StopBits, platform::OneStopBit);
  EXPECT_TRUE(pre_open.Binary);
  EXPECT_EQ(pre_open.DtrControl, platform::DtrControlDisable);
  EXPECT_EQ(pre_open.RtsControl, platform::RtsControlEnable);
  EXPECT_FALSE(pre_open.OutX || pre_open.InX || pre_open.OutxCtsFlow || pre_open.OutxDsrFlow);
  // The limits and the two characters are set even though software flow control is off in both
  // directions.
  EXPECT_EQ(pre_open.XonLim, 512);
  EXPECT_EQ(pre_open.XoffLim, 512);
  EXPECT_EQ(pre_open.XonChar, 0x11);
  EXPECT_EQ(pre_open.XoffChar, 0x13);
  // The link's own open sets no timeouts, as the call order above shows, so the pre-open's values
  // are still in force afterwards.
  EXPECT_EQ(port.timeouts, (platform::PortTimeouts{1, 0, 1, 0, 10}));
}

TEST_F(SerialLinkTest, LinkSetsTheFlagWordToBinaryAloneAndKeepsWhatItRead) {
  // Put into the port before the open: ErrorChar has to come through both opens unchanged, while
  // EofChar has to end as 0.
  port.line.ErrorChar = 0x3F;
  port.line.EvtChar = 0x0D;
  port.line.EofChar = 0x1A;
  auto component = DesignedComponent();
  ASSERT_TRUE(OpenLink(0, component));

  platform::LineState expected = port.lines_set[0];  // what the port reported after the pre-open
  expected.BaudRate = 9600;
  // RtsControl is cleared with the flags, which takes it from enable, as the pre-open left it, to
  // disable. Binary has to be set after this call, or it would be lost as well.
  expected.ClearFlags();
  expected.Binary = true;
  expected.ByteSize = 8;
  expected.Parity = platform::NoParity;
  expected.StopBits = platform::OneStopBit;
  expected.EofChar = 0;
  EXPECT_EQ(port.line, expected);
  EXPECT_EQ(port.line.RtsControl, platform::RtsControlDisable);
  EXPECT_EQ(port.line.ErrorChar, 0x3F);
  EXPECT_EQ(port.line.XonLim, 512) << "members the link does not set stay as the port reported them";
}

TEST_F(SerialLinkTest, ConnectedComponentIsDisconnectedBeforeThePreOpen) {
  auto component = DesignedComponent();
  // The same name that the pre-open uses for index 0, so the component itself is holding the port
  // when OpenLink is called.
  component->PortName = "\\\\.\\COM1";
  ASSERT_TRUE(component->Connect());
  // Removes the component's own connect from the log, so that the first entry is the first thing
  // OpenLink does.
  port.calls.clear();

  ASSERT_TRUE(OpenLink(0, component)) << "the component's own handle must be released before the open";
  EXPECT_EQ(port.calls.front(), "close");
}

TEST_F(SerialLinkTest, FailedPreOpenDoesNotStopTheLinkOpen) {
  // Blocks the pre-open alone, as the link opens the port under the name Com1. The result of
  // OpenLink reports the link's own open and says nothing of a failed pre-open.
  port.unavailable_ports = {"\\\\.\\COM1"};
  auto component = DesignedComponent();
  EXPECT_TRUE(OpenLink(0, component));
  EXPECT_EQ(component, nullptr);
  EXPECT_TRUE(AppState.PortOpen);
}

TEST_F(SerialLinkTest, FailedOpenKeepsTheInvalidHandleAndCloseDoesNothing) {
  port.unavailable_ports = {"Com1"};
  auto component = DesignedComponent();
  EXPECT_FALSE(OpenLink(0, component));
  EXPECT_EQ(component, nullptr);
  EXPECT_FALSE(AppState.PortOpen);
  EXPECT_EQ(AppState.PortHandle, InvalidHandleValue);

  port.calls.clear();
  CloseLink();
  EXPECT_TRUE(port.calls.empty());
}

TEST_F(SerialLinkTest, UnknownIndexOpensNothing) {
  auto component = DesignedComponent();
  // An index beyond the two ports is turned down before the pre-open, hence the empty log. The
  // component is destroyed all the same, so a caller needs a new one for another try.
  EXPECT_FALSE(OpenLink(2, component));
  EXPECT_EQ(component, nullptr);
  EXPECT_TRUE(port.calls.empty());
  EXPECT_EQ(AppState.PortHandle, InvalidHandleValue);
}

TEST_F(SerialLinkTest, CloseLinkClosesAnOpenedPortAndLeavesTheFields) {
  auto component = DesignedComponent();
  ASSERT_TRUE(OpenLink(0, component));
  const PlatformHandle handle = AppState.PortHandle;
  port.calls.clear();
  CloseLink();
  EXPECT_EQ(port.calls, std::vector<std::string>{"close"});
  EXPECT_FALSE(port.port_held);
  // After CloseLink these fields do not tell whether the port is still held. An unplugged port is
  // different: there the link resets both, as the tests further down check.
  EXPECT_TRUE(AppState.PortOpen);
  EXPECT_EQ(AppState.PortHandle, handle);
}

// The counter readings that a delay or a wait made, and where the counter stood at the start.
struct ClockCase {
  std::uint32_t start;
  std::uint32_t ms;
};
void PrintTo(const ClockCase& c, std::ostream* os) {
  *os << "start " << c.start << ", " << c.ms << " ms";
}

class DelayTest : public SerialLinkTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(DelayTest, SleepsThenEndsAtTheFirstReadingMoreThanMsAfterTheStart) {
  const std::uint32_t start = GetParam().start;
  const std::uint32_t ms = GetParam().ms;
  port.now = start;
  // With start 1000 and ms 10 it sleeps until 1011 and reads 1011, which is 11 after the start and
  // so more than 10. That reading moves the clock on to 1012, or start + ms + 2.
  DelayMs(ms);
  // The last reading returned start + ms + 1, the first one more than ms after the start: the clock stands
  // one past it, exactly where a pause that read the counter all the way through ends.
  EXPECT_EQ(static_cast<std::uint32_t>(port.now - start), ms + 2);
  // It slept until shortly before that reading, never past it, and read the counter only around it.
  EXPECT_EQ(port.sleeps, std::vector<std::uint32_t>{static_cast<std::uint32_t>(start + ms + 1)});
  // A delay that polled the counter would need about 200 readings in the longest case.
  EXPECT_LE(port.tick_readings, 3u);
}

// The last three starts lie near the end of the 32-bit counter. From 0xFFFFFFF4 the final reading
// is 0xFFFFFFFF, just short of the wrap; from 0xFFFFFFFA it is 5, and from 0xFFFFFFFF with 200 ms
// it is 200. Comparing the counter with such an end directly would stop at once, while the
// unsigned difference from the start stays right across the wrap.
INSTANTIATE_TEST_SUITE_P(StartsAndLengths, DelayTest,
                         ::testing::Values(ClockCase{1000, 0}, ClockCase{1000, 1}, ClockCase{1000, 10},
                                           ClockCase{0xFFFFFFFAu, 10}, ClockCase{0xFFFFFFF4u, 10},
                                           ClockCase{0xFFFFFFFFu, 200}));

class OpenPortTest : public SerialLinkTest {
 protected:
  void SetUp() override {
    auto component = DesignedComponent();
    ASSERT_TRUE(OpenLink(0, component));
  }
};

class WaitTimeoutTest : public OpenPortTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(WaitTimeoutTest, NoReplyEndsOnlyOnceTheCounterHasMovedOnByMoreThanTheWindow) {
  // Clock and read count are set here, after SetUp has opened the port, so that they measure the
  // wait alone.
  port.now = GetParam().start;
  port.read_calls = 0;
  // Marker values: 0xA5 has to survive the wait, and 99 has to become 0.
  std::uint8_t buffer = 0xA5;
  std::uint32_t count = 99;
  WaitForByte(buffer, count, GetParam().ms);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(buffer, 0xA5) << "the buffer is not written when no byte came";
  // The last reading, taken after the last read, is the first more than ms after the start: the clock stands
  // one past it, where a wait that read every millisecond ends too.
  EXPECT_EQ(static_cast<std::uint32_t>(port.now - GetParam().start), GetParam().ms + 2);
  // Between its reads it slept: one read at the start, one shortly before the end, one at the end.
  EXPECT_LE(port.read_calls, 3u);
}

// 0xFFFFFF9C lies 100 before the wrap, so that wait ends at a reading of 101 on the other side. A
// window of 0 still lasts until the counter has moved on by one.
INSTANTIATE_TEST_SUITE_P(StartsAndWindows, WaitTimeoutTest,
                         ::testing::Values(ClockCase{1000, 200}, ClockCase{0xFFFFFF9Cu, 200},
                                           ClockCase{0xFFFFFFFFu, 200}, ClockCase{1000, 0}));

TEST_F(OpenPortTest, ByteAlreadyWaitingIsTakenWithOneRead) {
  // Delivered without a time, so it is there before the wait begins and the first read finds it.
  port.Deliver(0x5A);
  port.read_calls = 0;
  std::uint8_t buffer = 0;
  std::uint32_t count = 0;
  WaitForByte(buffer, count, 200);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(buffer, 0x5A);
  EXPECT_EQ(port.read_calls, 1u);
}

TEST_F(OpenPortTest, ByteArrivingWithinTheWindowEndsTheWaitAtOnce) {
  const std::uint32_t start = port.now;
  // A wait that slept through its whole window would still return this byte, but would end near
  // 200 instead of at 51.
  port.Deliver(0x33, start + 50);
  std::uint8_t buffer = 0;
  std::uint32_t count = 0;
  WaitForByte(buffer, count, 200);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(buffer, 0x33);
  // Read the moment it arrived, as by a wait that read every millisecond, then one reading of the counter.
  EXPECT_EQ(port.now - start, 51u);
}

TEST_F(OpenPortTest, ByteArrivingAfterTheWindowIsTakenByTheNextWait) {
  const std::uint32_t start = port.now;
  port.Deliver(0x44, start + 300);
  std::uint8_t buffer = 0;
  std::uint32_t count = 0;
  WaitForByte(buffer, count, 200);
  EXPECT_EQ(count, 0u);
  // WaitForByte drops nothing, so the byte due at 300 is left for whoever reads next. The first
  // wait ends at about 202 and the second window reaches to about 402. An exchange that must not
  // see such a byte has to discard it beforehand, as the protocol tests expect.
  WaitForByte(buffer, count, 200);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(buffer, 0x44);
}

TEST_F(SerialLinkTest, AfterAFailedOpenNothingIsSentAndEveryWaitRunsItsWindow) {
  port.unavailable_ports = {"Com1"};
  auto component = DesignedComponent();
  ASSERT_FALSE(OpenLink(0, component));
  // Any byte that did go out would be answered at once, and the wait below would then return it.
  port.peer = [](std::uint8_t, FakeSerialSystem& fake) { fake.Deliver(0x01); };

  SendByte(0x69);
  EXPECT_TRUE(port.written.empty());
  const std::uint32_t start = port.now;
  std::uint8_t buffer = 0;
  // Starts at 1 so that a wait which left count alone would be caught.
  std::uint32_t count = 1;
  WaitForByte(buffer, count, 200);
  EXPECT_EQ(count, 0u);
  EXPECT_GT(port.now - start, 200u);
}

// A port whose device went away: the link closes it at the first read or write that shows it, and opens the
// same port again, by the name it was opened with, once asked to.
struct GoneCase {
  const char* name;
  // Opens the link in the way under test and fills in the opening, whose device the expected
  // message is built from.
  std::function<bool(std::unique_ptr<TCommPortDriver>&, platform::PortOpening&)> open;
  const char* opened_as;
};

class GonePortTest : public SerialLinkTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(GonePortTest, IsClosedAtOnceAndReopenedByTheNameItWasOpenedWith) {
  auto component = DesignedComponent();
  platform::PortOpening opening;
  ASSERT_TRUE(GetParam().open(component, opening));
  EXPECT_FALSE(LinkPortGone());

  platform::PortOpening nothing;
  // OpenLink destroys the component it is given, so each attempt to reopen brings a fresh one.
  auto unused = NewPreOpenComponent();
  EXPECT_FALSE(ReopenGoneLink(unused, nothing)) << "a port that is there is not reopened";
  EXPECT_TRUE(port.port_held);

  port.Unplug();
  SendByte(0x69);
  EXPECT_FALSE(port.port_held) << "closed at the failed write";
  EXPECT_FALSE(AppState.PortOpen);
  EXPECT_EQ(AppState.PortHandle, InvalidHandleValue);
  EXPECT_TRUE(LinkPortGone());
  EXPECT_EQ(ExplainGonePort(), platform::DescribePortDevice(opening.device) +
                                   ": the adapter was unplugged; the port is reopened once it is back");

  // The device is not back yet. The link must go on counting the port as gone after this failed
  // try, or the next try would be turned down like one for a port that is still there.
  port.unavailable_ports = {GetParam().opened_as};
  auto first_try = NewPreOpenComponent();
  EXPECT_FALSE(ReopenGoneLink(first_try, nothing));
  EXPECT_TRUE(LinkPortGone()) << "still waiting for the device";

  port.unavailable_ports.clear();
  port.calls.clear();
  auto second_try = NewPreOpenComponent();
  platform::PortOpening reopened;
  ASSERT_TRUE(ReopenGoneLink(second_try, reopened));
  // Searched from the end, because the pre-open logs an open under its own name first.
  const auto last_open = std::find_if(port.calls.rbegin(), port.calls.rend(),
                                      [](const std::string& call) { return call.rfind("open ", 0) == 0; });
  ASSERT_NE(last_open, port.calls.rend());
  EXPECT_EQ(*last_open, std::string("open ") + GetParam().opened_as)
      << "the link's own open, after the pre-open";
  EXPECT_TRUE(AppState.PortOpen);
  EXPECT_FALSE(LinkPortGone());
  CloseLink();
}

TEST_F(SerialLinkTest, AReadThatShowsTheDeviceGoneClosesThePortToo) {
  auto component = DesignedComponent();
  ASSERT_TRUE(OpenLink(0, component));
  port.Unplug();
  std::uint8_t byte = 0;
  std::uint32_t count = 0;
  // To the caller this looks like a timeout, with a count of 0; LinkPortGone is what tells the two
  // apart.
  WaitForByte(byte, count, 10);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(port.port_held);
  EXPECT_TRUE(LinkPortGone());

  // Opening any port ends the wait for the old one.
  auto next = DesignedComponent();
  platform::PortOpening opening;
  // ReopenLink is told which port to open, here index 1 instead of the lost 0, while
  // ReopenGoneLink goes by the remembered name.
  ASSERT_TRUE(ReopenLink(1, next, opening));
  EXPECT_FALSE(LinkPortGone());
  CloseLink();
}

// Both ways of opening must recover alike. The item is opened as Com1 on every system, while a
// device name has to follow the system's own convention. The function and opened_as choose that
// name by the same condition, so the two must be changed together.
INSTANTIATE_TEST_SUITE_P(
    ByItemAndByDevice, GonePortTest,
    ::testing::Values(GoneCase{"item",
                               [](std::unique_ptr<TCommPortDriver>& component,
                                  platform::PortOpening& opening) { return OpenLink(0, component, opening); },
                               "Com1"},
                      GoneCase{
                          "device",
                          [](std::unique_ptr<TCommPortDriver>& component, platform::PortOpening& opening) {
                            return OpenLinkNamed(
                                platform::ThisSystemConvention() == platform::PortConvention::Posix
                                    ? "/dev/ttyUSB3"
                                    : "COM7",
                                component, opening);
                          },
                          platform::ThisSystemConvention() == platform::PortConvention::Posix ? "/dev/ttyUSB3"
                                                                                              : "COM7"}),
    [](const ::testing::TestParamInfo<GoneCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace korvane
