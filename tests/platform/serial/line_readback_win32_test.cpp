// What the Windows back end reads back of an open port, under Wine, on a COM port that leads to a
// pseudo-terminal: how the driver drives DTR and RTS, and the receive errors it reports. Each reading is
// checked against what the system itself returns, and what the system gave is printed. Run by
// wine_pty_ports.py, which makes the terminal this program asks for.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/serial/serial_system.h"
#include "tests/platform/serial/wine_pty_port.h"

namespace korvane {
namespace {

// Each test takes a reading of the same open port twice, once with the Windows call on the raw
// handle and once through platform::Serial(), and requires the two to agree. What the system
// returns sets the expected values, because a driver may refuse a setting or keep a different one.
// The last test has the terminal's other side hung up first, so its readings meet a device that
// has gone.
constexpr char kPort[] = "COM42";

class LineReadbackTest : public testing::WinePtyPortTest<kPort> {
 protected:
  // Gives the tests the system's own handle for the port that the back end uses, so both readings
  // concern the same open port.
  HANDLE Handle() const { return reinterpret_cast<HANDLE>(port); }
};

TEST_F(LineReadbackTest, DtrAndRtsAreHowTheDriverIsSetToDriveThem) {
  struct Case {
    unsigned dtr_control;
    unsigned rts_control;
  };
  // The first four pairs cover both lines on, both off and each one on alone, so DTR and RTS read
  // the wrong way round would show. The last two add the modes in which the driver works a line
  // itself.
  const std::vector<Case> cases{
      {DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE},  {DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
      {DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},   {DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
      {DTR_CONTROL_HANDSHAKE, RTS_CONTROL_TOGGLE}, {DTR_CONTROL_DISABLE, RTS_CONTROL_HANDSHAKE},
  };
  platform::SerialSystem& system = platform::Serial();
  for (const Case& c : cases) {
    platform::LineState state;
    // The current state is read first so that only the two controls change and the other settings
    // go back as they were.
    ASSERT_TRUE(system.GetLineState(port, state));
    state.DtrControl = static_cast<std::uint8_t>(c.dtr_control);
    state.RtsControl = static_cast<std::uint8_t>(c.rts_control);
    const bool set = system.SetLineState(port, state);
    const platform::ModemLines lines = system.ReadModemLines(port);
    DCB dcb{};
    // GetCommState expects the structure's size to be filled in before the call.
    dcb.DCBlength = sizeof dcb;
    const bool read = GetCommState(Handle(), &dcb) != 0;
    std::printf(
        "readback: DTR control %u, RTS control %u set (%s); the system keeps %u and %u; "
        "ReadModemLines: known %d, DTR %d, RTS %d\n",
        c.dtr_control, c.rts_control, set ? "accepted" : "refused",
        read ? static_cast<unsigned>(dcb.fDtrControl) : 99u,
        read ? static_cast<unsigned>(dcb.fRtsControl) : 99u, lines.known, lines.dtr, lines.rts);
    EXPECT_EQ(lines.known, read);
    // After a failed read the structure still holds zeros, which would pass for both lines being
    // disabled, so there is nothing to compare.
    if (!read) {
      continue;
    }
    // Every mode but disable counts as on: a DTR control kept as handshake must give dtr true.
    EXPECT_EQ(lines.dtr, dcb.fDtrControl != DTR_CONTROL_DISABLE) << "DTR control " << c.dtr_control;
    EXPECT_EQ(lines.rts, dcb.fRtsControl != RTS_CONTROL_DISABLE) << "RTS control " << c.rts_control;
    // The requested values are compared only if the system kept both exactly; an accepted call
    // alone does not prove that it did.
    if (set && dcb.fDtrControl == c.dtr_control && dcb.fRtsControl == c.rts_control) {
      EXPECT_EQ(lines.dtr, c.dtr_control != DTR_CONTROL_DISABLE);
      EXPECT_EQ(lines.rts, c.rts_control != RTS_CONTROL_DISABLE);
    }
  }
}

TEST_F(LineReadbackTest, APseudoTerminalReportsNoReceiveErrors) {
  DWORD errors = 0;
  COMSTAT status{};
  const bool read = ClearCommError(Handle(), &errors, &status) != 0;
  const platform::LineErrorCounts counts = platform::Serial().ReadLineErrors(port);
  std::printf(
      "readback: the system's error flags %s (0x%lx); ReadLineErrors: known %d, framing %u, parity %u, "
      "overrun %u, breaks %u\n",
      read ? "read" : "not read", static_cast<unsigned long>(errors), counts.known, counts.framing,
      counts.parity, counts.overrun, counts.breaks);
  EXPECT_EQ(counts.known, read);
  // The sum must be zero even if the counts are not known, so a failed reading may not leave stray
  // numbers in them.
  EXPECT_EQ(counts.framing + counts.parity + counts.overrun + counts.breaks, 0u)
      << "a pseudo-terminal has no line to see errors on";
}

TEST_F(LineReadbackTest, AGoneDevicesErrorsAreNotKnown) {
  // The test stops here if the hang-up was not confirmed, since the readings below would then be
  // of a live port.
  ASSERT_EQ(testing::AskPtyServer("hang-up"), "done");
  DWORD errors = 0;
  COMSTAT status{};
  const bool read = ClearCommError(Handle(), &errors, &status) != 0;
  const platform::LineErrorCounts counts = platform::Serial().ReadLineErrors(port);
  const platform::ModemLines lines = platform::Serial().ReadModemLines(port);
  std::printf(
      "readback: after the hang-up the system's error flags are %s; ReadLineErrors known %d; "
      "ReadModemLines known %d\n",
      read ? "read" : "not read", counts.known, lines.known);
  // Either outcome of the system's call is accepted, as long as ReadLineErrors agrees with it.
  // DeviceGone is asked only after a failed reading, because it is such a failure that marks the
  // device as gone.
  EXPECT_EQ(counts.known, read);
  if (!counts.known) {
    EXPECT_TRUE(platform::Serial().DeviceGone(port)) << "the failed reading met the unplugged device";
  }
}

}  // namespace
}  // namespace korvane
