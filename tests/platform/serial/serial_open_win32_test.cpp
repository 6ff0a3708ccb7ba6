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

class SerialOpenTest : public ::testing::Test {
 protected:
  SerialOpenTest() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    folder = std::string(temp) + "korvane-open-test-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  ~SerialOpenTest() override {
    DeleteFileA((folder + "\\file.txt").c_str());
    RemoveDirectoryA(folder.c_str());
    _putenv_s("KORVANE_COM1", "");
  }

  static PortOpening OpenCom1As(const std::string& device) {
    _putenv_s("KORVANE_COM1", device.c_str());
    return Serial().OpenPort("Com1");
  }

  std::string folder;
};

TEST_F(SerialOpenTest, WhatIsNotASerialPortIsRefusedWithItsReason) {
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

TEST_F(SerialOpenTest, ANameThatIsNeitherAPortItemNorADeviceOpensNothing) {
  const PortOpening opening = Serial().OpenPort("Printer");
  EXPECT_FALSE(opening.Opened());
  EXPECT_EQ(opening.failure, OpenFailure::NotAPortName);
  EXPECT_EQ(ExplainPortOpening(PortConvention::Windows, opening),
            "\"Printer\": not a port name; use COM1, COM2 or a port such as COM4");
}

TEST_F(SerialOpenTest, AComPortNamedDirectlyIsTriedInTheDeviceForm) {
  // The test prefix maps no COM port to a device, so the port is tried and found missing.
  const PortOpening opening = Serial().OpenPort("com3");
  EXPECT_FALSE(opening.Opened());
  EXPECT_EQ(opening.device.path, "\\\\.\\COM3");
  EXPECT_EQ(opening.failure, OpenFailure::NoSuchDevice);
  EXPECT_EQ(ExplainPortOpening(PortConvention::Windows, opening),
            "COM3: no such device; plug the adapter in, or name its device");
}

}  // namespace
}  // namespace korvane::platform
