// For the Windows test programs that wine_pty_ports.py runs: requests for pseudo-terminals behind COM ports,
// and a fixture that opens such a port through the serial system.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/serial/serial_system.h"

namespace korvane::testing {

// A request to wine_pty_ports.py ("open COM40", "hang-up"), and its answer.
inline std::string AskPtyServer(const std::string& request) {
  std::printf("korvane-pty: %s\n", request.c_str());
  std::fflush(stdout);
  std::string answer;
  std::getline(std::cin, answer);
  return answer;
}

// Opens the COM port `Port` names, on a new pseudo-terminal, before each test, and closes it after.
template <const char* Port>
class WinePtyPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(AskPtyServer(std::string("open ") + Port), "ready")
        << "run this program through wine_pty_ports.py";
    const platform::PortOpening opening = platform::Serial().OpenPort(Port);
    ASSERT_TRUE(opening.Opened()) << Port << " did not open";
    port = opening.handle;
  }
  void TearDown() override {
    if (port != InvalidHandleValue) {
      EXPECT_TRUE(platform::Serial().ClosePort(port)) << "an open port closes, also once its device is gone";
    }
  }

  PlatformHandle port = InvalidHandleValue;
};

}  // namespace korvane::testing
