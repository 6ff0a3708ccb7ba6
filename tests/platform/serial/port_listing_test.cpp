// The system's listing of serial ports, read from a location of the test's own: a folder of links on Linux,
// a registry key on Windows. Nothing listed is opened.
#include "platform/serial/port_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#endif

namespace korvane::platform {
namespace {

// Turns a listing into sorted "name -> device" lines, so the tests compare what was listed without
// depending on the order in which the system returns it. A fixture for each system builds a
// location of its own, a registry key under HKEY_CURRENT_USER or a folder of links under /tmp, and
// removes it afterwards. The tests fill that location and pass its name to ListSerialPortsIn.
std::vector<std::string> Names(std::vector<ListedPort> ports) {
  std::vector<std::string> names;
  for (const ListedPort& port : ports) {
    names.push_back(port.name + " -> " + port.device);
  }
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32

constexpr char kTestKey[] = "Software\\Korvane\\TestSerialPortListing";

class PortListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears what an interrupted run may have left: RegCreateKeyExA opens a key that already
    // exists, with its old values still in it.
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
        ERROR_SUCCESS);
  }
  void TearDown() override {
    // Closed before the deletion, as Windows keeps a deleted key until the last handle to it is
    // closed.
    RegCloseKey(key_);
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
  }
  void Value(const char* name, DWORD type, const std::string& data) {
    // The size counts the terminating null, which REG_SZ data has to include: "COM1" is stored as
    // 5 bytes.
    ASSERT_EQ(RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>(data.size() + 1)),
              ERROR_SUCCESS);
  }

  const std::string location = std::string("HKEY_CURRENT_USER\\") + kTestKey;
  HKEY key_ = nullptr;
};

TEST_F(PortListingTest, EveryRegisteredPortIsListedByItsName) {
  Value("\\Device\\Serial0", REG_SZ, "COM1");
  Value("\\Device\\VCP0", REG_SZ, "COM12");
  Value("\\Device\\Odd", REG_DWORD, "xx");  // not a port name: left out
  EXPECT_EQ(Names(ListSerialPortsIn(location)), (std::vector<std::string>{"COM1 -> COM1", "COM12 -> COM12"}));
}

TEST_F(PortListingTest, AnEmptyOrMissingKeyListsNothing) {
  // Three ways to find nothing: the key made by SetUp with no values in it, a subkey that does not
  // exist, and a root name that is no registry root. Each gives an empty list rather than an
  // error.
  EXPECT_TRUE(ListSerialPortsIn(location).empty());
  EXPECT_TRUE(ListSerialPortsIn(location + "\\Missing").empty());
  EXPECT_TRUE(ListSerialPortsIn("HKEY_NOWHERE\\Software").empty());
}

#else

class PortListingTest : public ::testing::Test {
 protected:
  PortListingTest() {
    char pattern[] = "/tmp/korvane-by-id.XXXXXX";
    folder = mkdtemp(pattern);
    std::filesystem::create_directory(folder / "by-id");
  }
  ~PortListingTest() override { std::filesystem::remove_all(folder); }

  // A stand-in for a device node (a plain file: nothing here is ever opened) and a by-id link to it.
  void Adapter(const std::string& link, const std::string& device) {
    std::ofstream(folder / device).put('\n');
    // The target is relative to by-id, so "../ttyUSB0" is the file just made in the folder above.
    std::filesystem::create_symlink("../" + device, folder / "by-id" / link);
  }

  std::filesystem::path folder;
};

TEST_F(PortListingTest, EveryLinkIsListedWithTheDeviceItPointsTo) {
  Adapter("usb-Cable_A-if00-port0", "ttyUSB0");
  Adapter("usb-Board_B-if00", "ttyACM0");
  const std::string by_id = (folder / "by-id").string();
  // The listing gives devices by their resolved paths, so the expected text must resolve the
  // temporary folder too. The link names are expected under by_id as it was passed in.
  const std::string devices = std::filesystem::canonical(folder).string();
  // Board_B stands first although it was added second, because Names sorts the lines.
  EXPECT_EQ(Names(ListSerialPortsIn(by_id)),
            (std::vector<std::string>{by_id + "/usb-Board_B-if00 -> " + devices + "/ttyACM0",
                                      by_id + "/usb-Cable_A-if00-port0 -> " + devices + "/ttyUSB0"}));
}

TEST_F(PortListingTest, ALinkWhoseDeviceHasGoneIsLeftOut) {
  Adapter("usb-Cable_A-if00-port0", "ttyUSB0");
  // Nothing makes ttyUSB9, so this link dangles, as one to an unplugged adapter would.
  std::filesystem::create_symlink("../ttyUSB9", folder / "by-id" / "usb-Pulled_C-if00-port0");
  const auto ports = ListSerialPortsIn((folder / "by-id").string());
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].name, (folder / "by-id" / "usb-Cable_A-if00-port0").string());
}

TEST_F(PortListingTest, AMissingFolderListsNothing) {
  // The fixture has made by-id but put no link in it; the second path does not exist at all.
  EXPECT_TRUE(ListSerialPortsIn((folder / "by-id").string()).empty());
  EXPECT_TRUE(ListSerialPortsIn((folder / "no-such-folder").string()).empty());
}

#endif

}  // namespace
}  // namespace korvane::platform
