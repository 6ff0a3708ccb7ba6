// The record of the wire: every byte written and read with its tick, and what a purge drops read first, so
// that nothing the adapter sent goes unseen; installed over the serial system in use only while it lives.
#include "link/wire_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/app_state.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "tests/support/fake_serial_system.h"

namespace korvane {
namespace {

using testing::FakeSerialSystem;
using Direction = WireRecord::Direction;

TEST(WireRecordTest, EveryByteWrittenReadOrDroppedIsRecordedWithItsTick) {
  FakeSerialSystem port;
  // Each query byte is answered twice: the second byte is one the protocol drops before the next exchange.
  port.peer = [](std::uint8_t byte, FakeSerialSystem& fake) {
    fake.Deliver(static_cast<std::uint8_t>(byte + 1), fake.now + 3);
    fake.Deliver(0xEE, fake.now + 4);
  };
  AppState = TAppState{};
  PlatformHandle handle = port.OpenPort("Com1").handle;
  AppState.PortHandle = handle;
  AppState.PortOpen = true;
  std::vector<WireRecord::Event> events;
  {
    const InstalledWireRecord installed;
    EXPECT_EQ(&platform::Serial(), &installed.record());
    SendByte(0x69);
    std::uint8_t reply = 0;
    std::uint32_t count = 0;
    WaitForByte(reply, count, ReplyTimeoutMs);
    ASSERT_EQ(count, 1u);
    DelayMs(10);
    DiscardReceivedBytes();
    events = installed.record().events();
  }
  EXPECT_EQ(&platform::Serial(), &port) << "the system in use before is in use again";
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].direction, Direction::Sent);
  EXPECT_EQ(events[0].byte, 0x69);
  EXPECT_EQ(events[1].direction, Direction::Received);
  EXPECT_EQ(events[1].byte, 0x6A);
  EXPECT_EQ(events[2].direction, Direction::Discarded);
  EXPECT_EQ(events[2].byte, 0xEE);
  EXPECT_LT(events[0].tick, events[1].tick);
  EXPECT_LE(events[1].tick, events[2].tick);
  EXPECT_GE(events[1].tick - events[0].tick, 3u) << "read when it had come, not when it was sent";
  EXPECT_EQ(port.BytesWaiting(handle), 0u);
  (void)port.ClosePort(handle);
}

// A purge of the sending side only, or a port with nothing waiting, records nothing and is passed on.
TEST(WireRecordTest, APurgeWithNothingToReadRecordsNothing) {
  FakeSerialSystem port;
  const PlatformHandle handle = port.OpenPort("Com1").handle;
  port.Deliver(0x42);
  WireRecord record(port);
  EXPECT_TRUE(record.Purge(handle, platform::PurgeTxClear));
  EXPECT_TRUE(record.events().empty());
  EXPECT_EQ(port.BytesWaiting(handle), 1u);
  EXPECT_TRUE(record.Purge(handle, platform::PurgeRxClear));
  EXPECT_TRUE(record.Purge(handle, platform::PurgeRxClear));
  ASSERT_EQ(record.events().size(), 1u);
  EXPECT_EQ(record.events()[0].byte, 0x42);
  EXPECT_EQ(port.calls.back(), "purge 8");
  (void)port.ClosePort(handle);
}

}  // namespace
}  // namespace korvane
