// The subcommands on the fake port, with the simulated adapter's device model in process and a virtual
// clock: whole dumps in no real time, and faults placed exactly.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "link/protocol.h"
#include "platform/console/interruption.h"
#include "platform/serial/port_naming.h"
#include "tests/cli/test_files.h"
#include "tests/support/adapter_on_fake_port.h"
#include "tests/support/variable_unset.h"

namespace korvane::cli {

using korvane::testing::AdapterOnFakePort;
using korvane::testing::FakeSerialSystem;

inline std::uint8_t Planted(std::uint8_t page, std::uint8_t address) {
  return static_cast<std::uint8_t>(page * 37 + address * 11 + 5);
}

class CliCommandTest : public ::testing::Test {
 protected:
  CliCommandTest() : adapter(port, StartAt(0x2, 0x00)) {
    platform::ForgetInterruption();
    for (int page = 0; page < 16; ++page) {
      for (int address = 0; address < 256; ++address) {
        const auto p = static_cast<std::uint8_t>(page);
        const auto a = static_cast<std::uint8_t>(address);
        adapter.model().set_memory(p, a, Planted(p, a));
      }
    }
    // Every byte the tool writes reaches the adapter through this, so a test can act at any byte.
    auto adapter_peer = port.peer;
    port.peer = [this, adapter_peer](std::uint8_t byte, FakeSerialSystem& fake) {
      adapter_peer(byte, fake);
      if (on_byte) {
        on_byte(byte);
      }
    };
  }
  ~CliCommandTest() override { platform::ForgetInterruption(); }

  static sim::AdapterOptions StartAt(std::uint8_t page, std::uint8_t address) {
    sim::AdapterOptions options;
    options.page = page;
    options.address = address;
    return options;
  }

  int Dump(const DumpOptions& dump) { return DumpCommand(link, dump, console); }

  // How messages and the journal name COM1 here: it stands for the first on-board port, as no adapter is
  // listed.
  static std::string Com1() {
    return platform::ThisSystemConvention() == platform::PortConvention::Windows ? "COM1 = COM1"
                                                                                 : "COM1 = /dev/ttyS0";
  }

  // Every command frame the tool wrote went out whole: four bytes, the check byte matching.
  void ExpectOnlyWholeFrames() {
    const std::vector<std::uint8_t> bytes = port.WrittenBytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != (CommandCode | FrameCodeBit)) {
        continue;
      }
      ASSERT_LE(i + 4, bytes.size()) << "a frame cut short at the end of the wire";
      EXPECT_EQ(bytes[i + 3], bytes[i] ^ bytes[i + 1] ^ bytes[i + 2]);
      i += 3;
    }
    EXPECT_EQ(adapter.model().abandoned_frames(), 0u);
  }

  // The port items' rules apply as on a machine with no variables set.
  korvane::testing::VariableUnset com1{"KORVANE_COM1"};
  korvane::testing::VariableUnset com2{"KORVANE_COM2"};
  FakeSerialSystem port;
  AdapterOnFakePort adapter;
  std::function<void(std::uint8_t)> on_byte;
  LinkOptions link{"COM1", 60};
  std::ostringstream out;
  std::ostringstream err;
  Console console{out, err, false};
  testing::TempFolder folder;
};

}  // namespace korvane::cli
