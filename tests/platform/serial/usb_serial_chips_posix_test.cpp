// Which plugged USB serial chips have no device node, read from a stand-in for the system's USB device
// folder.
#include "platform/serial/posix/usb_serial_chips_posix.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/serial/fake_usb_devices.h"
#include "tests/support/temp_folder.h"

namespace korvane::platform {
namespace {

using testing::AddFakeUsbDevice;
using testing::BindFakeUsbInterface;
using testing::FakeUsbInterface;

// The family comes from vendor and product together. A known vendor with a product outside its
// list gives an empty family, as 1a86:e024 does, and so do an unknown vendor and two empty ids.
// Hex digits match in either case: 1A86:7523 is the same chip as 1a86:7523.
TEST(UsbSerialChipFamilyTest, KnownChipsByVendorAndProduct) {
  struct Case {
    const char* vendor;
    const char* product;
    const char* family;
  };
  const std::vector<Case> cases{
      {"0403", "6001", "FTDI"},
      {"0403", "6015", "FTDI"},
      {"1a86", "7523", "CH340"},
      {"1A86", "7523", "CH340"},
      {"1a86", "7522", "CH340"},
      {"1a86", "5523", "CH341"},
      {"10c4", "ea60", "CP210x"},
      {"10c4", "EA70", "CP210x"},
      {"10c4", "ea71", "CP210x"},
      {"10c4", "ea80", "CP210x"},
      {"067b", "2303", "PL2303"},
      {"067b", "23a3", "PL2303"},
      {"067b", "23c3", "PL2303"},
      {"067b", "23d3", "PL2303"},
      {"1a86", "e024", ""},
      {"10c4", "8a2a", ""},
      {"067b", "2731", ""},
      {"1d6b", "0002", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UsbSerialChipFamily(c.vendor, c.product), c.family) << c.vendor << ":" << c.product;
  }
}

// One layout of the USB device folder and the answer it must give. The build step is a plain
// function pointer, so the lambdas below cannot capture anything and get the folder as their
// argument.
struct FolderCase {
  const char* what;
  void (*build)(const std::filesystem::path& usb_devices);
  const char* family;  // of the chip the hint names; empty: no hint
};

// GoogleTest finds this by argument-dependent lookup and shows the description for a failed case
// instead of the raw bytes of the struct.
void PrintTo(const FolderCase& c, std::ostream* os) {
  *os << c.what;
}

// The leading :: matters: within korvane, a bare testing would mean korvane::testing, where the
// fake device helpers live.
class UsbSerialChipWithoutTtyTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(UsbSerialChipWithoutTtyTest, NamesTheFirstChipWhoseInterfacesHaveNoTty) {
  korvane::testing::TempFolder folder;
  const std::filesystem::path usb_devices = folder.path() / "usb";
  // Made before the build step, because the "empty" case adds nothing and still needs an existing
  // folder; a folder that is absent has its own test below.
  std::filesystem::create_directories(usb_devices);
  GetParam().build(usb_devices);
  EXPECT_EQ(UsbSerialChipWithoutTty(usb_devices.string()), GetParam().family);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UsbSerialChipWithoutTtyTest,
    ::testing::Values(
        FolderCase{"empty", [](const std::filesystem::path&) {}, ""},
        FolderCase{"ftdi with its tty",
                   [](const std::filesystem::path& usb) {
                     // Each interface is given as its name and the entries in it; here 1.0 holds a
                     // driver and a ttyUSB0, and the tty entry is what rules the chip out.
                     AddFakeUsbDevice(usb, "1-1", "0403", "6001", {{"1.0", {"driver", "ttyUSB0"}}});
                   },
                   ""},
        FolderCase{"ch340 without a tty",
                   [](const std::filesystem::path& usb) {
                     // A bound driver alone is no device node, so the chip is still named.
                     AddFakeUsbDevice(usb, "1-2", "1a86", "7523", {{"1.0", {"driver"}}});
                   },
                   "CH340"},
        FolderCase{"unknown vendor without a tty",
                   [](const std::filesystem::path& usb) {
                     AddFakeUsbDevice(usb, "1-3", "1234", "5678", {{"1.0", {"driver"}}});
                   },
                   ""},
        FolderCase{"cp210x whose tty is on its second interface",
                   [](const std::filesystem::path& usb) {
                     // One tty on any interface is enough for the whole device: 1.0 has none, but
                     // 1.1 has ttyUSB1, so stopping at the first interface would name this chip
                     // wrongly.
                     AddFakeUsbDevice(usb, "2-1", "10c4", "ea70", {{"1.0", {}}, {"1.1", {"ttyUSB1"}}});
                   },
                   ""},
        FolderCase{"pl2303 with a tty folder",
                   [](const std::filesystem::path& usb) {
                     // An entry called just tty counts as much as a numbered ttyUSB0.
                     AddFakeUsbDevice(usb, "2-2", "067b", "23a3", {{"1.0", {"tty"}}});
                   },
                   ""},
        FolderCase{"pl2303 with no interface at all",
                   [](const std::filesystem::path& usb) { AddFakeUsbDevice(usb, "2-3", "067b", "2303", {}); },
                   "PL2303"},
        FolderCase{"ftdi with its tty beside a cp210x without",
                   [](const std::filesystem::path& usb) {
                     // Only the middle device qualifies: the first has its tty, and the last has
                     // none but its ids, 1d6b:0002, belong to no known family.
                     AddFakeUsbDevice(usb, "1-1", "0403", "6015", {{"1.0", {"ttyUSB0"}}});
                     AddFakeUsbDevice(usb, "3-1", "10c4", "ea60", {{"1.0", {"driver"}}});
                     AddFakeUsbDevice(usb, "usb1", "1d6b", "0002", {{"1.0", {}}});
                   },
                   "CP210x"},
        FolderCase{"a tty on another device's interface does not count",
                   [](const std::filesystem::path& usb) {
                     // The tty of 1-5 must not be credited to 1-4, so the search has to keep each
                     // device's interfaces apart.
                     AddFakeUsbDevice(usb, "1-4", "1a86", "5523", {{"1.0", {}}});
                     AddFakeUsbDevice(usb, "1-5", "0403", "6001", {{"1.0", {"ttyUSB0"}}});
                   },
                   "CH341"}),
    [](const ::testing::TestParamInfo<FolderCase>& param_info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "ch340
      // without a tty" becomes ch340_without_a_tty. Descriptions must still differ after this,
      // since duplicate names are refused.
      std::string name = param_info.param.what;
      for (char& c : name) {
        // The cast keeps a negative char from reaching isalnum, where it would be undefined
        // behaviour.
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

// A missing folder gives the same empty answer as one without a matching chip, not an error.
TEST(UsbSerialChipWithoutTtyTest, AMissingFolderNamesNone) {
  korvane::testing::TempFolder folder;
  EXPECT_EQ(UsbSerialChipWithoutTty(folder.File("no-such-folder")), "");
}

// Every chip without a tty, not only the first, with the driver that holds its interface instead.
TEST(UsbSerialChipsWithoutTtyTest, EveryChipWithItsInterfaceDriver) {
  korvane::testing::TempFolder folder;
  const std::filesystem::path usb = folder.path() / "usb";
  std::filesystem::create_directories(usb);
  // Left out of the result although a driver is bound, because it has a tty.
  AddFakeUsbDevice(usb, "1-1", "0403", "6001", {{"1.0", {"ttyUSB0"}}});
  BindFakeUsbInterface(usb, "1-1", "1.0", "ftdi_sio");
  // The upper-case vendor is recognised and must come back as written, 1A86, not in lower case.
  AddFakeUsbDevice(usb, "1-2", "1A86", "7523", {{"1.0", {}}});
  BindFakeUsbInterface(usb, "1-2", "1.0", "usbfs");
  AddFakeUsbDevice(usb, "1-3", "1234", "5678", {{"1.0", {}}});
  BindFakeUsbInterface(usb, "1-3", "1.0", "usbhid");
  // Only the second interface has a driver, so usb-storage is found only if the search goes on
  // past the unbound 1.0.
  AddFakeUsbDevice(usb, "2-1", "10c4", "ea60", {{"1.0", {}}, {"1.1", {}}});
  BindFakeUsbInterface(usb, "2-1", "1.1", "usb-storage");
  // No driver is bound here; the chip is still listed, with an empty driver name.
  AddFakeUsbDevice(usb, "3-1", "067b", "2303", {{"1.0", {}}});
  struct Expected {
    std::string family, vendor, product, usb_device, interface_driver;
  };
  // Compared by position, so the order counts too: by device name, 1-2, then 2-1, then 3-1.
  const std::vector<Expected> expected{
      {"CH340", "1A86", "7523", "1-2", "usbfs"},
      {"CP210x", "10c4", "ea60", "2-1", "usb-storage"},
      {"PL2303", "067b", "2303", "3-1", ""},
  };
  const std::vector<ChipWithoutTty> chips = UsbSerialChipsWithoutTty(usb.string());
  // Stops the test on a different count, since the loop below would otherwise index past the end
  // of the expected list.
  ASSERT_EQ(chips.size(), expected.size());
  for (std::size_t i = 0; i < chips.size(); ++i) {
    EXPECT_EQ(chips[i].family, expected[i].family) << i;
    EXPECT_EQ(chips[i].vendor, expected[i].vendor) << i;
    EXPECT_EQ(chips[i].product, expected[i].product) << i;
    EXPECT_EQ(chips[i].usb_device, expected[i].usb_device) << i;
    EXPECT_EQ(chips[i].interface_driver, expected[i].interface_driver) << i;
  }
  // On the same folder the single-chip call gives the family of the first entry in the list.
  EXPECT_EQ(UsbSerialChipWithoutTty(usb.string()), "CH340");
  EXPECT_TRUE(UsbSerialChipsWithoutTty(folder.File("no-such-folder")).empty());
}

// With brltty running, a chip held by usbfs or by nothing is put down to brltty. Without it, usbfs
// points to some program, another driver is named beside the expected one, and no driver leads to
// a modprobe command. CH340 and CH341 share the module ch341.
TEST(NoDeviceHintForTest, ToldApartByWhatHoldsTheChip) {
  const std::string start =
      "a CH340 USB serial adapter (1a86:7523, USB device 1-2) is plugged in but has no device: ";
  const std::string unclaim =
      "; sudo systemctl mask brltty-udev.service brltty.service, or remove brltty if no braille display is "
      "used, "
      "then plug the adapter in again";
  struct Case {
    const char* family;
    const char* driver;
    bool brltty_runs;
    std::string hint_end;
  };
  const std::vector<Case> cases{
      {"CH340", "usbfs", true, "brltty has most likely claimed it for a braille display" + unclaim},
      {"CH340", "", true, "brltty has most likely claimed it for a braille display" + unclaim},
      {"CH340", "usbfs", false,
       "a program has claimed it through usbfs, as brltty does for braille displays" + unclaim},
      {"CH340", "usbhid", false, "the driver usbhid has taken it instead of ch341; check with journalctl -k"},
      {"CH340", "", false,
       "no driver has taken it; sudo modprobe ch341, plug the adapter in again, and check with "
       "journalctl -k"},
      {"CH341", "", false,
       "no driver has taken it; sudo modprobe ch341, plug the adapter in again, and check with "
       "journalctl -k"},
      {"FTDI", "", false,
       "no driver has taken it; sudo modprobe ftdi_sio, plug the adapter in again, and check "
       "with journalctl -k"},
      {"CP210x", "", false,
       "no driver has taken it; sudo modprobe cp210x, plug the adapter in again, and check "
       "with journalctl -k"},
      {"PL2303", "", false,
       "no driver has taken it; sudo modprobe pl2303, plug the adapter in again, and check "
       "with journalctl -k"},
  };
  for (const Case& c : cases) {
    // The ids stay 1a86:7523 for every family, so the hint has to take the family from the chip
    // passed in, not work it out from the ids.
    const ChipWithoutTty chip{c.family, "1a86", "7523", "1-2", c.driver};
    std::string expected = start + c.hint_end;
    // Characters 2 to 6 of the opening are "CH340", after "a" and a space; the replacement may be
    // shorter or longer, as FTDI and CP210x are.
    expected.replace(2, 5, c.family);
    EXPECT_EQ(NoDeviceHintFor(chip, c.brltty_runs), expected) << c.family << " " << c.driver;
  }
}

}  // namespace
}  // namespace korvane::platform
