// Every call of the serial system made through the forwarding base reaches the system it wraps once, with
// the same arguments, and gives back what that system answered: each call is made on one fake directly and
// on another through the base, and both fakes must end alike.
#include "platform/serial/forwarding_serial_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial/line_state.h"
#include "platform/serial/port_naming.h"
#include "tests/support/fake_serial_system.h"

namespace korvane::platform {
namespace {

using testing::FakeSerialSystem;

// Calls and their effects are turned into text here, so that comparing two serial systems comes
// down to comparing strings. Cases() is a table of calls, each describing its own answer, and
// State() describes what a fake has recorded. For each case the test prepares two fresh fakes
// alike, makes the call straight on one and through ForwardingSerialSystem on the other, then
// compares answers and states. Prepare() must come before the call, because it opens the port
// whose handle the case uses.
std::string Flag(bool value) {
  return value ? "true" : "false";
}

// What a fake went through, as far as a caller can tell.
std::string State(FakeSerialSystem& fake) {
  // The labels keep equal numbers in different counters from being confused. Counters stand beside
  // the call list so that a call passed on twice can show even when its answer is the same. A
  // field left out here is one the comparison cannot see.
  std::string text = "calls:";
  for (const std::string& call : fake.calls) {
    text += " [" + call + "]";
  }
  text += " written:";
  for (const FakeSerialSystem::Written& written : fake.written) {
    text += " " + std::to_string(written.byte) + "@" + std::to_string(written.at);
  }
  text += " sleeps:";
  for (const std::uint32_t tick : fake.sleeps) {
    text += " " + std::to_string(tick);
  }
  text += " now " + std::to_string(fake.now) + " reads " + std::to_string(fake.read_calls) +
          " tick readings " + std::to_string(fake.tick_readings) + " byte sleeps " +
          std::to_string(fake.sleeps_for_byte) + " queues " + std::to_string(fake.queue_in) + "/" +
          std::to_string(fake.queue_out) + " baud " + std::to_string(fake.line.BaudRate) + " lines set " +
          std::to_string(fake.lines_set.size()) + " read timeout " +
          std::to_string(fake.timeouts.ReadTotalTimeoutConstant) + " held " + Flag(fake.port_held) +
          " gone " + Flag(fake.device_gone);
  return text;
}

// A device named directly, which the fake opens without one.
std::string DeviceName() {
  // The choice follows the naming convention of the system the test runs on. With its escapes
  // resolved, the second literal reads \\.\COM1.
  return ThisSystemConvention() == PortConvention::Posix ? "/dev/ttyFAKE0" : "\\\\.\\COM1";
}

// A port open on `fake`, two bytes received (one now, one 5 ms on) and a port listed.
PlatformHandle Prepare(FakeSerialSystem& fake) {
  fake.listed_ports = {ListedPort{"COM3", "/dev/ttyUSB3"}};
  fake.line.BaudRate = 9600;
  const PlatformHandle port = fake.OpenPort(DeviceName()).handle;
  // Opening the port is preparation, so it is wiped from the record; the port itself stays open.
  fake.calls.clear();
  fake.Deliver(0x0E);
  // This byte is not due yet, so at the start just one byte is waiting. That is why BytesWaiting
  // answers 1 and ReadBytes gets only 0x0E, printed as 14.
  fake.Deliver(0x10, fake.now + 5);
  return port;
}

// A case gets both objects: the call under test goes to `system`, while preparation and checks go
// straight to `fake`, so that they do not depend on the forwarding.
struct ForwardCase {
  const char* call;
  // Makes the call on `system` (the fake itself or the base around it) and describes the answer.
  std::function<std::string(SerialSystem& system, FakeSerialSystem& fake, PlatformHandle port)> make;
  // Empty means no fixed text is expected. The two fakes are still compared, and the call must
  // then have changed State().
  std::string answer;  // what the fake answers
};

const std::vector<ForwardCase>& Cases() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const std::vector<ForwardCase> cases = {
      {"OpenPort (the port is held: refused as in use)",
       [](SerialSystem& system, FakeSerialSystem&, PlatformHandle) {
         // Prepare() left the port open, which is what makes this second opening fail. The failure
         // and device path are part of the text, so the base has to hand back the whole refusal
         // and not just the missing handle.
         const PortOpening opening = system.OpenPort(DeviceName());
         return Flag(opening.Opened()) + " " + std::to_string(static_cast<int>(opening.failure)) + " " +
                opening.device.path;
       },
       ""},
      {"OpenPort once the port is closed",
       [](SerialSystem& system, FakeSerialSystem& fake, PlatformHandle port) {
         // Closed on the fake itself, so the opening is the only call that goes through the base.
         // The handle is part of the answer and must come back unchanged.
         fake.ClosePort(port);
         const PortOpening opening = system.OpenPort(DeviceName());
         return Flag(opening.Opened()) + " " + std::to_string(opening.handle);
       },
       "true 8"},
      {"ListPorts",
       [](SerialSystem& system, FakeSerialSystem&, PlatformHandle) {
         std::string text;
         for (const ListedPort& listed : system.ListPorts()) {
           text += listed.name + "=" + listed.device;
         }
         return text;
       },
       "COM3=/dev/ttyUSB3"},
      {"SetQueueSizes",
       [](SerialSystem& system, FakeSerialSystem&, PlatformHandle port) {
         // Two different sizes, so arguments passed on in the wrong order would show in the queue
         // figures of State().
         return Flag(system.SetQueueSizes(port, 20, 30));
       },
       "true"},
      {"GetLineState",
       [](SerialSystem& system, FakeSerialSystem&, PlatformHandle port) {
         LineState state;
         const bool ok = system.GetLineState(port, state);
         return Flag(ok) + " " + std::to_string(state.BaudRate);
       },
       "true 9600"},
      {"SetLineState",
       [](SerialSystem& system, FakeSerialSystem&, PlatformHandle port) {
         LineState state;
         // Differs from the 9600 set by Prepare(), so a setting that never arrived shows as a
         // different baud rate in State().
         state.BaudRate = 19200;
         return Flag(system.SetLineState(port, state));
       },
       "true"},
      {"SetTimeouts",
       [](SerialSystem& system, FakeSerialSystem&, PlatformHandle port) {
         PortTimeouts timeouts;
         timeouts.ReadTotalTimeoutConstant = 77;
         return Flag(system.SetTimeouts(port, timeouts));
       },
       "true"},
      {"Purge of the received bytes",
       [](SerialSystem& system, FakeSerialSystem& fake, PlatformHandle port) {
         // The purge goes through `system` but the count is asked of the fake: one byte was
         // waiting before, none may be afterwards.
         const bool ok = system.Purge(port, PurgeRxClear);
         return Flag(ok) + " " + std::to_string(fake.BytesWaiting(port));
       },
       "true 0"},
      {"BytesWaiting",
       [](SerialSystem& system, FakeSerialSystem&, PlatformHandle port) {
         return std::to_string(system.BytesWaiting(port));
       },
       "1"},
      {"WriteBytes",
       [](SerialSystem& system, FakeSerialSystem&, PlatformHandle port) {
         const std::uint8_t bytes[] = {0x69, 0x65, 0x10};
         // 99 is more than the call could write, so it shows if the count is not filled in. The
         // array has three bytes but only two are asked for, which checks that the length is
         // passed on too.
         std::uint32_t written = 99;
         const bool ok = system.WriteBytes(port, bytes, 2, written);
         return Flag(ok) + " " + std::to_string(written);
       },
       "true 2"},
      {"ReadBytes",
       [](SerialSystem& system, FakeSerialSystem&, PlatformHandle port) {
         std::uint8_t bytes[4] = {};
         // Room for four bytes is offered and one has arrived, so the count must drop from 99 to
         // 1.
         std::uint32_t read = 99;
         const bool ok = system.ReadBytes(port, bytes, 4, read);
         return Flag(ok) + " " + std::to_string(read) + " " + std::to_string(bytes[0]);
       },
       "true 1 14"},
      {"ClosePort",
       [](SerialSystem& system, FakeSerialSystem&, PlatformHandle port) {
         return Flag(system.ClosePort(port));
       },
       "true"},
      {"DeviceGone of an unplugged port",
       [](SerialSystem& system, FakeSerialSystem& fake, PlatformHandle port) {
         fake.Unplug();
         return Flag(system.DeviceGone(port));
       },
       "true"},
      {"TickCount",
       [](SerialSystem& system, FakeSerialSystem&, PlatformHandle) {
         return std::to_string(system.TickCount());
       },
       "1000"},
      {"SleepUntilShortlyBefore",
       [](SerialSystem& system, FakeSerialSystem& fake, PlatformHandle) {
         // There is no return value to compare, so the only evidence is what the sleep leaves in
         // the fake's record.
         system.SleepUntilShortlyBefore(fake.now + 50);
         return std::string();
       },
       ""},
      {"SleepUntilByteOrShortlyBefore (a byte comes first)",
       [](SerialSystem& system, FakeSerialSystem& fake, PlatformHandle port) {
         // The byte already waiting is removed first, or the sleep would have nothing to wait for.
         // The wait limit of 50 ms lies well beyond the second byte, due after 5 ms.
         fake.Purge(port, PurgeRxClear);
         system.SleepUntilByteOrShortlyBefore(port, fake.now + 50);
         return std::string();
       },
       ""},
  };
  return cases;
}

TEST(ForwardingSerialSystemTest, EveryCallReachesTheWrappedSystemOnceWithItsArgumentsAndAnswer) {
  for (const ForwardCase& c : Cases()) {
    SCOPED_TRACE(c.call);
    FakeSerialSystem direct;
    const PlatformHandle direct_port = Prepare(direct);
    // Taken after Prepare() and before the call, so any difference from it later comes from the
    // call alone.
    const std::string untouched = State(direct);
    const std::string direct_answer = c.make(direct, direct, direct_port);

    // A second fake is needed because many calls use up or change state: a byte read from the
    // first would no longer be there for a second read.
    FakeSerialSystem wrapped;
    const PlatformHandle wrapped_port = Prepare(wrapped);
    ForwardingSerialSystem forwarding(wrapped);
    const std::string forwarded_answer = c.make(forwarding, wrapped, wrapped_port);

    // Without the fixed text, two fakes that went wrong in the same way would still agree with
    // each other.
    if (!c.answer.empty()) {
      EXPECT_EQ(direct_answer, c.answer);
    }
    EXPECT_EQ(forwarded_answer, direct_answer);
    EXPECT_EQ(State(wrapped), State(direct));
    // The case itself must be seen: by its answer, or by what it left in the fake.
    EXPECT_TRUE(!c.answer.empty() || State(direct) != untouched) << "the call leaves no trace to compare";
  }
}

}  // namespace
}  // namespace korvane::platform
