// What the Windows survey makes of the device ids and set-up records Windows gives: taken apart on every
// system, from records written as the system's drivers write them.
#include "platform/serial/windows_device_ids.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace korvane::platform {

// GoogleTest finds PrintTo by the namespace of the printed type, so this overload and the next
// must stay in korvane::platform, outside the unnamed namespace below. Without it a failed
// comparison would show the raw bytes of the two strings. The optional ids of the first test print
// through it too.
void PrintTo(const UsbIds& ids, std::ostream* out) {
  *out << ids.vendor << ":" << ids.product;
}

// The three free texts stand in quotes so that an empty one, as COM9's product name is, can be
// seen in failure output; the ids need none.
void PrintTo(const UsbIdentity& usb, std::ostream* out) {
  *out << "{" << usb.vendor << ":" << usb.product << ", maker \"" << usb.manufacturer << "\", product \""
       << usb.product_name << "\", serial \"" << usb.serial_number << "\"}";
}

namespace {

// The table fixes the rule for ids: each is exactly four hexadecimal digits, the result is in
// lower case, and "VID_" and "PID_" may come in either letter case. The two may be joined by "&"
// or, under FTDIBUS, by "+", and text may stand between the bus name and the vendor id. So
// "VID_1A86&PID_7523" gives 1a86 and 7523, while "VID_040", "VID_04031" and "VID_04G3" give
// nothing at all.
TEST(UsbIdsInDeviceIdTest, EachFormTheDriversWrite) {
  struct Case {
    const char* id;
    // Both ids or none: a vendor id without a whole product id, as in "USB\VID_0403", is expected
    // to give nullopt rather than half a result.
    std::optional<UsbIds> ids;
  };
  const std::vector<Case> cases{
      {"USB\\VID_0403&PID_6001&REV_0600", UsbIds{"0403", "6001"}},
      {"USB\\VID_0403&PID_6001\\A10KZP4M", UsbIds{"0403", "6001"}},
      {"USB\\VID_1A86&PID_7523", UsbIds{"1a86", "7523"}},
      {"USB\\VID_10C4&PID_EA60&REV_0100", UsbIds{"10c4", "ea60"}},
      {"usb\\vid_067b&pid_23a3", UsbIds{"067b", "23a3"}},
      {"USB\\VID_1234&PID_5678&MI_00\\6&3A2B1C0D&0&0000", UsbIds{"1234", "5678"}},
      {"FTDIBUS\\COMPORT&VID_0403&PID_6001", UsbIds{"0403", "6001"}},
      {"FTDIBUS\\VID_0403+PID_6015+DN01ABCDA\\0000", UsbIds{"0403", "6015"}},
      // Not a USB device, or the ids are not there whole.
      {"ACPI\\PNP0501", std::nullopt},
      {"*PNP0501", std::nullopt},
      {"USB\\VID_0403", std::nullopt},
      {"USB\\VID_040&PID_6001", std::nullopt},
      {"USB\\VID_04031&PID_6001", std::nullopt},
      {"USB\\VID_04G3&PID_6001", std::nullopt},
      {"USB\\VID_0403&PID_60", std::nullopt},
      {"", std::nullopt},
  };
  // Comparing the optionals themselves covers both ways to go wrong, ids found where none are
  // expected and ids with the wrong digits, and cannot read an empty result.
  for (const Case& c : cases) {
    EXPECT_EQ(UsbIdsInDeviceId(c.id), c.ids) << c.id;
  }
}

// For a USB id the serial number is the part after the second backslash, unless that part has the
// "&" of a number made up by the system, as "5&1A2B3C4D&0&2" has. For an FTDIBUS id it is the part
// after the second "+" less its last character: "A10KZP4MA" gives "A10KZP4M". Letter case is kept
// here, unlike in the ids, because "A900fDMh" must come back as it is.
TEST(SerialNumberInInstanceIdTest, OnlyTheDevicesOwnSerialNumber) {
  struct Case {
    const char* instance_id;
    // Empty means that the device has no serial number of its own to show; the function has no
    // separate result for a malformed id.
    const char* serial;
  };
  const std::vector<Case> cases{
      {"USB\\VID_0403&PID_6001\\A10KZP4M", "A10KZP4M"},
      {"USB\\VID_1234&PID_5679\\75833353035351F0A1E1", "75833353035351F0A1E1"},
      {"USB\\VID_10C4&PID_EA60\\0001", "0001"},
      // The FTDI bus driver's form: the channel letter it appends is not part of the serial number.
      {"FTDIBUS\\VID_0403+PID_6001+A10KZP4MA\\0000", "A10KZP4M"},
      {"FTDIBUS\\VID_0403+PID_6001+A900fDMhA\\0000", "A900fDMh"},
      {"FTDIBUS\\VID_0403+PID_6010+FT5XYZ12B\\0000", "FT5XYZ12"},
      // A device without a usable serial number: the system numbers the instance itself.
      {"USB\\VID_1A86&PID_7523\\5&1A2B3C4D&0&2", ""},
      {"USB\\VID_067B&PID_2303\\6&2B0E6A2&0&4", ""},
      // One interface of a composite device, a hub, another bus, a malformed id.
      {"USB\\VID_1234&PID_5678&MI_00\\6&3A2B1C0D&0&0000", ""},
      {"USB\\ROOT_HUB30\\4&1F2E3D4C&0&0", ""},
      {"ACPI\\PNP0501\\1", ""},
      {"FTDIBUS\\COMPORT&VID_0403&PID_6001\\0000", ""},
      {"USB\\VID_0403&PID_6001", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SerialNumberInInstanceId(c.instance_id), c.serial) << c.instance_id;
  }
}

// The set-up records of a system with one adapter of each kind and a built-in port.
std::vector<PortDeviceRecord> Records() {
  // Each record holds, in order, the port name, the description, the driver, the hardware ids, the
  // maker, the product name and a chain of instance ids that runs from the device itself up
  // through its parents. The order of the chain matters: COM7 starts at an interface, which gives
  // no serial number, and only the next entry up, the whole device, gives "TB0001".
  return {
      {"COM1",
       "Communications Port (COM1)",
       "Serial",
       {"ACPI\\PNP0501", "*PNP0501"},
       "(Standard port types)",
       "",
       {"ACPI\\PNP0501\\1", "ACPI\\PNP0A03\\0", "ROOT\\ACPI_HAL\\0000"}},
      {"COM4",
       "USB Serial Port (COM4)",
       "FTDIBUS",
       {"FTDIBUS\\COMPORT&VID_0403&PID_6001"},
       "FTDI",
       "FT232R USB UART",
       {"FTDIBUS\\VID_0403+PID_6001+A10KZP4MA\\0000", "USB\\VID_0403&PID_6001\\A10KZP4M",
        "USB\\ROOT_HUB30\\4&1F2E3D4C&0&0"}},
      {"COM5",
       "USB-SERIAL CH340 (COM5)",
       "CH341SER_A64",
       {"USB\\VID_1A86&PID_7523&REV_0254", "USB\\VID_1A86&PID_7523"},
       "wch.cn",
       "USB Serial",
       {"USB\\VID_1A86&PID_7523\\5&1A2B3C4D&0&2", "USB\\ROOT_HUB30\\4&1F2E3D4C&0&0"}},
      {"COM7",
       "USB Serial Device (COM7)",
       "usbser",
       {"USB\\VID_1234&PID_5678&REV_0100&MI_00", "USB\\VID_1234&PID_5678&MI_00"},
       "Example",
       "Test Board",
       {"USB\\VID_1234&PID_5678&MI_00\\6&3A2B1C0D&0&0000", "USB\\VID_1234&PID_5678\\TB0001",
        "USB\\ROOT_HUB30\\4&1F2E3D4C&0&0"}},
      // The FTDI port of a system that does not show the tree above the device.
      {"COM9",
       "USB Serial Port (COM9)",
       "FTDIBUS",
       {"FTDIBUS\\COMPORT&VID_0403&PID_6015"},
       "FTDI",
       "",
       {"FTDIBUS\\VID_0403+PID_6015+DN01ABCDA\\0000"}},
  };
}

// The port is looked up without regard to letter case, so "com4" finds the record of COM4, and the
// facts of neighbouring records must not leak into the result. COM4 and COM9 share a driver and a
// maker, so only their ids, names and serial numbers tell them apart.
TEST(WindowsPortFactsTest, EachPortHasTheFactsOfItsOwnDevice) {
  struct Case {
    // The name as the caller asks for it; it must come back in this spelling as both name and
    // node, even where the record spells it differently.
    const char* port;
    const char* driver;
    const char* description;
    // Left empty for COM1, which has a maker in its record but no USB ids: the maker of a port
    // that is not on USB is not reported as part of a USB identity.
    UsbIdentity usb;
  };
  const std::vector<Case> cases{
      {"COM1", "Serial", "Communications Port (COM1)", {}},
      {"COM4", "FTDIBUS", "USB Serial Port (COM4)", {"0403", "6001", "FTDI", "FT232R USB UART", "A10KZP4M"}},
      {"com4", "FTDIBUS", "USB Serial Port (COM4)", {"0403", "6001", "FTDI", "FT232R USB UART", "A10KZP4M"}},
      {"COM5", "CH341SER_A64", "USB-SERIAL CH340 (COM5)", {"1a86", "7523", "wch.cn", "USB Serial", ""}},
      {"COM7", "usbser", "USB Serial Device (COM7)", {"1234", "5678", "Example", "Test Board", "TB0001"}},
      {"COM9", "FTDIBUS", "USB Serial Port (COM9)", {"0403", "6015", "FTDI", "", "DN01ABCD"}},
      // Listed by the registry, but without set-up data: its name only.
      {"COM3", "", "", {}},
  };
  const std::vector<PortDeviceRecord> records = Records();
  for (const Case& c : cases) {
    const SurveyedPort port = WindowsPortFacts(c.port, records);
    EXPECT_EQ(port.name, c.port);
    EXPECT_EQ(port.node, c.port);
    EXPECT_EQ(port.driver, c.driver) << c.port;
    EXPECT_EQ(port.description, c.description) << c.port;
    EXPECT_EQ(port.usb, c.usb) << c.port;
    // What the set-up data cannot say stays for the rest of the survey.
    EXPECT_EQ(port.item, "") << c.port;
    EXPECT_EQ(port.item_reason, "") << c.port;
    EXPECT_FALSE(port.access.allowed.has_value()) << c.port;
    EXPECT_TRUE(port.holders.empty()) << c.port;
  }
}

// A chip counts as unbound when its ids belong to a known family and it has no driver. Where the
// problem code is unknown, the driver service decides: the PL2303 with an empty service is
// reported, the CP210x with "silabser" is not. A driver that is there but failed to start is a
// different trouble, so it gives no unbound chip. The ids come from the hardware ids or, when that
// list is empty, from the instance id.
TEST(UnboundChipOfTest, AKnownChipWithoutADriver) {
  struct Case {
    const char* what;
    // In order: hardware ids, instance id, driver service and problem code, where nullopt means
    // that the code could not be learned, which is not the same as 0.
    UsbDeviceRecord device;
    const char* family;  // "" for no unbound chip
    const char* vendor;
    const char* product;
  };
  const std::vector<Case> cases{
      {"a CH340 whose driver could not be installed",
       {{"USB\\VID_1A86&PID_7523&REV_0254", "USB\\VID_1A86&PID_7523"},
        "USB\\VID_1A86&PID_7523\\5&1A2B3C4D&0&2",
        "",
        kProblemFailedInstall},
       "CH340",
       "1a86",
       "7523"},
      {"a CP210x with no driver installed",
       {{"USB\\VID_10C4&PID_EA60&REV_0100"}, "USB\\VID_10C4&PID_EA60\\0001", "", kProblemNotConfigured},
       "CP210x",
       "10c4",
       "ea60"},
      {"a PL2303 whose problem code is not known and that has no driver service",
       {{"USB\\VID_067B&PID_23A3&REV_0300"}, "USB\\VID_067B&PID_23A3\\6&2B0E6A2&0&4", "", std::nullopt},
       "PL2303",
       "067b",
       "23a3"},
      {"an interface of a dual FTDI chip without a driver",
       {{"USB\\VID_0403&PID_6010&REV_0700&MI_00"},
        "USB\\VID_0403&PID_6010&MI_00\\7&1A&0&0000",
        "",
        kProblemFailedInstall},
       "FTDI",
       "0403",
       "6010"},
      {"the ids only in the instance id",
       {{}, "USB\\VID_1A86&PID_5523\\5&1A2B3C4D&0&3", "", kProblemNotConfigured},
       "CH341",
       "1a86",
       "5523"},
      {"a CH340 with its driver",
       {{"USB\\VID_1A86&PID_7523"}, "USB\\VID_1A86&PID_7523\\5&1&0&2", "CH341SER_A64", 0},
       "",
       "",
       ""},
      {"a CH340 whose driver failed to start",
       {{"USB\\VID_1A86&PID_7523"}, "USB\\VID_1A86&PID_7523\\5&1&0&2", "CH341SER_A64", 10},
       "",
       "",
       ""},
      {"a CP210x whose problem code is not known but has a driver service",
       {{"USB\\VID_10C4&PID_EA60"}, "USB\\VID_10C4&PID_EA60\\0001", "silabser", std::nullopt},
       "",
       "",
       ""},
      {"another device without a driver",
       {{"USB\\VID_046D&PID_C52B&REV_1211"}, "USB\\VID_046D&PID_C52B\\5&1&0&1", "", kProblemFailedInstall},
       "",
       "",
       ""},
      {"a device without ids",
       {{"USB\\ROOT_HUB30"}, "USB\\ROOT_HUB30\\4&1&0&0", "", kProblemFailedInstall},
       "",
       "",
       ""},
  };
  for (const Case& c : cases) {
    const std::optional<UnboundChip> chip = UnboundChipOf(c.device);
    // The conversion to std::string is needed because comparing two const char pointers with ==
    // would compare addresses, not text.
    if (std::string(c.family).empty()) {
      EXPECT_FALSE(chip.has_value()) << c.what;
      continue;
    }
    // ASSERT rather than EXPECT, since the lines below read through the optional; a failure here
    // ends the whole test, so the later cases are not run.
    ASSERT_TRUE(chip.has_value()) << c.what;
    EXPECT_EQ(chip->family, c.family) << c.what;
    EXPECT_EQ(chip->vendor, c.vendor) << c.what;
    EXPECT_EQ(chip->product, c.product) << c.what;
    // The chip is identified by the instance id as given, with its letter case kept, while vendor
    // and product are in lower case.
    EXPECT_EQ(chip->usb_device, c.device.instance_id) << c.what;
    EXPECT_EQ(chip->driver, "") << c.what;
    // This only shows that the hint belongs to the family found; the wording itself is fixed by
    // the next test.
    EXPECT_EQ(chip->hint, NoDriverHint(c.family)) << c.what;
  }
}

TEST(NoDriverHintTest, NamesTheChipAndWhereWindowsShowsIt) {
  EXPECT_EQ(NoDriverHint("CH340"),
            "a CH340 USB serial adapter is plugged in but has no driver: install its driver (Device Manager "
            "shows it under Other devices)");
}

}  // namespace
}  // namespace korvane::platform
