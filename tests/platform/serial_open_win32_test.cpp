// Why the Windows back end refuses what is not a serial port. Only files, folders and the null device are
// named here: no COM port is ever opened.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/serial/serial_system.h"

namespace korvane::platform {
namespace {

// Each test gets its own folder, and the device that "Com1" stands for is set through an
// environment variable, which lets a plain file or folder take the place of a port.
class SerialOpenTest : public ::testing::Test {
 protected:
  // The temporary path already ends in a backslash, so the name follows it directly; the process
  // id keeps runs at the same time apart.
  SerialOpenTest() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    folder = std::string(temp) + "korvane-open-test-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  // The file goes first because RemoveDirectoryA removes only an empty folder. Setting the
  // variable to an empty text removes it from the environment, so no later test inherits the
  // device.
  ~SerialOpenTest() override {
    DeleteFileA((folder + "\\file.txt").c_str());
    RemoveDirectoryA(folder.c_str());
    _putenv_s("KORVANE_COM1", "");
  }

  // The variable must be set before the call, as OpenPort takes the device from it.
  static PortOpening OpenCom1As(const std::string& device) {
    _putenv_s("KORVANE_COM1", device.c_str());
    return Serial().OpenPort("Com1");
  }

  std::string folder;
};

TEST_F(SerialOpenTest, WhatIsNotASerialPortIsRefusedWithItsReason) {
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before anything tries to open it.
  std::ofstream(folder + "\\file.txt") << "not a port\n";
  const struct {
    std::string device;
    OpenFailure failure;
  } cases[] = {
      {folder + "\\no-such-port", OpenFailure::NoSuchDevice},
      {folder + "\\file.txt", OpenFailure::NotASerialPort},
      {folder, OpenFailure::NotASerialPort},
      {"NUL", OpenFailure::NotASerialPort},
  };
  for (const auto& c : cases) {
    const PortOpening opening = OpenCom1As(c.device);
    EXPECT_FALSE(opening.Opened()) << c.device;
    EXPECT_EQ(opening.failure, c.failure) << ExplainPortOpening(PortConvention::Windows, opening);
    EXPECT_EQ(opening.device.shown, c.device);
    if (opening.Opened())
      Serial().ClosePort(opening.handle);
  }
}

// The name itself is refused here, which is a different failure from a known name whose device is
// missing.
TEST_F(SerialOpenTest, ANameThatIsNoPortItemOpensNothing) {
  const PortOpening opening = Serial().OpenPort("Com3");
  EXPECT_FALSE(opening.Opened());
  EXPECT_EQ(opening.failure, OpenFailure::NotAPortName);
}

}  // namespace
}  // namespace korvane::platform
