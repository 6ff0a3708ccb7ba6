// The rules that turn the window's port items into devices, and the words that explain an open. Pure
// functions over a listing: both systems' rules run on both systems.
#include "platform/serial/port_naming.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/port_opening.h"
#include "platform/serial/serial_system.h"
#include "tests/support/variable_unset.h"

namespace korvane::platform {
namespace {

// Tries the port rules as plain functions: an item, the value of its variable and a listing go in,
// and the device to open or the sentence explaining an open comes out. The mapping tables feed one
// shared test body, once for each convention, and since the convention is an argument, both sets
// of rules run on either system. The later tests build PortOpening values by hand and compare the
// whole explanation. Only the ChooseDeviceToOpen test reads the real environment, so it is limited
// to POSIX builds, where setenv exists.
constexpr auto kPosix = PortConvention::Posix;
constexpr auto kWindows = PortConvention::Windows;
const std::optional<std::string> kUnset = std::nullopt;

// The order by link name is the reverse of the order by node: Cable_A comes before Converter_B but
// is ttyUSB1, not ttyUSB0. Sorting by node would therefore fail the cases with two adapters.
const ListedPort kUsbA{"/dev/serial/by-id/usb-Cable_A-if00-port0", "/dev/ttyUSB1"};
const ListedPort kUsbB{"/dev/serial/by-id/usb-Converter_B-if00-port0", "/dev/ttyUSB0"};
const ListedPort kAcm{"/dev/serial/by-id/usb-Modem_C-if00", "/dev/ttyACM0"};
// Sorts before every other link here by name, yet has to come after the ttyUSB adapters, which
// shows that the kind of device counts before the name.
const ListedPort kAcmFirstByName{"/dev/serial/by-id/usb-Board_D-if00", "/dev/ttyACM1"};

// One row of the mapping tables. Index 0 stands for COM1 and 1 for COM2. An empty optional means
// the variable is not set, while an empty string means it is set to nothing; the rules treat both
// alike, and the rows try each.
struct MappingCase {
  const char* what;
  PortConvention convention;
  int index;
  std::optional<std::string> variable;
  std::vector<ListedPort> listing;
  std::string path;   // opened
  std::string shown;  // in the tool tip, after "COMn = "
};

// GoogleTest finds this through the parameter's type, so it must stay in the same namespace as
// MappingCase. Failures then show the case's words instead of a dump of its bytes.
void PrintTo(const MappingCase& c, std::ostream* os) {
  *os << c.what;
}

// The case's own words as its test name.
std::string CaseName(const ::testing::TestParamInfo<MappingCase>& row) {
  std::string name;
  for (const char c : std::string(row.param.what)) {
    // GoogleTest accepts only letters, digits and underscores in these names, so "COM1 absent:
    // lowest listed" becomes COM1_absent__lowest_listed. Names must also be unique within a suite:
    // two rows differing only in punctuation would clash. The cast is needed because isalnum is
    // undefined for negative char values.
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

// Has no state of its own; it only carries the parameter, so that the Linux and Windows tables can
// both be run through the same test.
class PortMappingTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(PortMappingTest, ItemMapsToTheDeviceTheRulesName) {
  const MappingCase& c = GetParam();
  const PortDevice device = MapPortItem(c.convention, c.index, c.variable, c.listing);
  EXPECT_EQ(device.path, c.path);
  EXPECT_EQ(device.shown, c.shown);
  // The item follows from the index alone, whatever device it was mapped to: COM1 stays the item
  // even when COM4 is the port opened.
  EXPECT_EQ(device.item, c.index == 0 ? "COM1" : "COM2");
}

// The variable, with its blanks trimmed, wins if anything is left of it. Otherwise the adapters
// are put in order, ttyUSB before ttyACM and by link name within each kind, and the index picks
// one. With kAcm, kUsbB and kAcmFirstByName listed, the order becomes Converter_B, Board_D,
// Modem_C, so index 1 gives Board_D. An index past the last adapter falls back to the on-board
// port of the same index: with one adapter, COM2 is /dev/ttyS1. An adapter is opened by its link
// and shown with its node in brackets.
INSTANTIATE_TEST_SUITE_P(
    Linux, PortMappingTest,
    ::testing::Values(
        MappingCase{"variable set", kPosix, 0, "/dev/ttyUSB7", {kUsbA}, "/dev/ttyUSB7", "/dev/ttyUSB7"},
        MappingCase{"second variable set", kPosix, 1, "/tmp/pty", {kUsbA, kUsbB}, "/tmp/pty", "/tmp/pty"},
        MappingCase{"variable empty counts as unset",
                    kPosix,
                    0,
                    "",
                    {kUsbA},
                    kUsbA.name,
                    kUsbA.name + " (/dev/ttyUSB1)"},
        MappingCase{"no adapter: first on-board port", kPosix, 0, kUnset, {}, "/dev/ttyS0", "/dev/ttyS0"},
        MappingCase{"no adapter: second on-board port", kPosix, 1, kUnset, {}, "/dev/ttyS1", "/dev/ttyS1"},
        MappingCase{
            "one adapter is COM1", kPosix, 0, kUnset, {kUsbB}, kUsbB.name, kUsbB.name + " (/dev/ttyUSB0)"},
        MappingCase{
            "one adapter leaves COM2 on board", kPosix, 1, kUnset, {kUsbB}, "/dev/ttyS1", "/dev/ttyS1"},
        MappingCase{"two adapters by name: first",
                    kPosix,
                    0,
                    kUnset,
                    {kUsbB, kUsbA},
                    kUsbA.name,
                    kUsbA.name + " (/dev/ttyUSB1)"},
        MappingCase{"two adapters by name: second",
                    kPosix,
                    1,
                    kUnset,
                    {kUsbB, kUsbA},
                    kUsbB.name,
                    kUsbB.name + " (/dev/ttyUSB0)"},
        MappingCase{"ttyACM only", kPosix, 0, kUnset, {kAcm}, kAcm.name, kAcm.name + " (/dev/ttyACM0)"},
        MappingCase{"mixed: ttyUSB before an ACM device named earlier",
                    kPosix,
                    0,
                    kUnset,
                    {kAcmFirstByName, kAcm, kUsbB},
                    kUsbB.name,
                    kUsbB.name + " (/dev/ttyUSB0)"},
        MappingCase{"mixed: the first ACM device by name comes second",
                    kPosix,
                    1,
                    kUnset,
                    {kAcm, kUsbB, kAcmFirstByName},
                    kAcmFirstByName.name,
                    kAcmFirstByName.name + " (/dev/ttyACM1)"},
        MappingCase{"blanks around the variable are dropped",
                    kPosix,
                    0,
                    " /dev/ttyUSB3\t",
                    {kUsbA},
                    "/dev/ttyUSB3",
                    "/dev/ttyUSB3"},
        MappingCase{"blanks alone count as unset", kPosix, 0, "  ", {}, "/dev/ttyS0", "/dev/ttyS0"},
        MappingCase{"a relative name is kept as given, to be refused",
                    kPosix,
                    0,
                    "ttyUSB0",
                    {kUsbA},
                    "ttyUSB0",
                    "ttyUSB0"},
        MappingCase{"variable wins over the listing on COM2",
                    kPosix,
                    1,
                    "/dev/ttyACM5",
                    {kUsbA, kUsbB},
                    "/dev/ttyACM5",
                    "/dev/ttyACM5"}),
    CaseName);

// A Windows listing has no separate link and node, so each port's name also serves as its device.
std::vector<ListedPort> Listed(const std::vector<std::string>& names) {
  std::vector<ListedPort> ports;
  for (const std::string& name : names) {
    ports.push_back({name, name});
  }
  return ports;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PortMappingTest,
    ::testing::Values(
        MappingCase{"COM7", kWindows, 0, "COM7", {}, "\\\\.\\COM7", "COM7"},
        MappingCase{"com12 in lower case", kWindows, 0, "com12", {}, "\\\\.\\COM12", "COM12"},
        MappingCase{"device form", kWindows, 1, "\\\\.\\COM12", {}, "\\\\.\\COM12", "COM12"},
        MappingCase{"device form in lower case", kWindows, 0, "\\\\.\\com3", {}, "\\\\.\\COM3", "COM3"},
        MappingCase{"another device name is opened as given",
                    kWindows,
                    0,
                    "\\\\.\\CNCA0",
                    {},
                    "\\\\.\\CNCA0",
                    "\\\\.\\CNCA0"},
        MappingCase{"variable empty counts as unset", kWindows, 0, "", Listed({"COM1", "COM3"}),
                    "\\\\.\\COM1", "COM1"},
        MappingCase{
            "blanks around the variable are dropped", kWindows, 0, " COM5 ", {}, "\\\\.\\COM5", "COM5"},
        MappingCase{"variable wins over a listed COM1", kWindows, 0, "COM5", Listed({"COM1"}), "\\\\.\\COM5",
                    "COM5"},
        MappingCase{"COM1 present", kWindows, 0, kUnset, Listed({"COM3", "COM1"}), "\\\\.\\COM1", "COM1"},
        MappingCase{"COM2 present", kWindows, 1, kUnset, Listed({"COM2", "COM1", "COM3"}), "\\\\.\\COM2",
                    "COM2"},
        MappingCase{"COM1 absent: lowest listed", kWindows, 0, kUnset, Listed({"COM9", "COM4"}),
                    "\\\\.\\COM4", "COM4"},
        MappingCase{"COM2 absent: second-lowest listed", kWindows, 1, kUnset, Listed({"COM9", "COM4"}),
                    "\\\\.\\COM9", "COM9"},
        MappingCase{"numbers, not text, order the ports", kWindows, 1, kUnset,
                    Listed({"COM10", "COM9", "COM3"}), "\\\\.\\COM9", "COM9"},
        MappingCase{"nothing listed: COM1", kWindows, 0, kUnset, {}, "\\\\.\\COM1", "COM1"},
        MappingCase{"nothing listed: COM2", kWindows, 1, kUnset, {}, "\\\\.\\COM2", "COM2"},
        MappingCase{"one listed leaves COM2 as it is", kWindows, 1, kUnset, Listed({"COM4"}), "\\\\.\\COM2",
                    "COM2"}),
    CaseName);

// Letter case and the device prefix make no difference. Com3 gives no index rather than 2, since
// there are only two items; an empty name gives none either.
TEST(PortItemIndexTest, OnlyTheTwoPortNamesAreItems) {
  EXPECT_EQ(PortItemIndex("Com1"), 0);
  EXPECT_EQ(PortItemIndex("\\\\.\\COM1"), 0);
  EXPECT_EQ(PortItemIndex("Com2"), 1);
  EXPECT_EQ(PortItemIndex("\\\\.\\com2"), 1);
  EXPECT_EQ(PortItemIndex("Com3"), std::nullopt);
  EXPECT_EQ(PortItemIndex("/dev/ttyS0"), std::nullopt);
  EXPECT_EQ(PortItemIndex(""), std::nullopt);
}

// A row for the explanation tests: the device is the same for the whole table, so only the
// convention and the failure vary.
struct ExplanationCase {
  PortConvention convention;
  OpenFailure failure;
  std::string text;
};

// On Linux a device name is an absolute path, so both ttyUSB0 and COM3 are turned down. On Windows
// it is COM with a number from 1 up, in either letter case and with or without the prefix; COM0
// and LPT1 are not accepted.
TEST(DeviceNamedDirectlyTest, APathOnLinuxAComPortOnWindows) {
  const struct {
    PortConvention convention;
    std::string name;
    std::optional<std::string> path;  // nothing: not a device name
    std::string shown;
  } cases[] = {
      {kPosix, "/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB0"},
      {kPosix, "/dev/serial/by-id/usb-X-port0", "/dev/serial/by-id/usb-X-port0",
       "/dev/serial/by-id/usb-X-port0"},
      {kPosix, "ttyUSB0", std::nullopt, ""},
      {kPosix, "COM3", std::nullopt, ""},
      {kWindows, "COM3", "\\\\.\\COM3", "COM3"},
      {kWindows, "com12", "\\\\.\\COM12", "COM12"},
      {kWindows, "\\\\.\\COM7", "\\\\.\\COM7", "COM7"},
      {kWindows, "/dev/ttyUSB0", std::nullopt, ""},
      {kWindows, "COM0", std::nullopt, ""},
      {kWindows, "LPT1", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const std::optional<PortDevice> device = DeviceNamedDirectly(c.convention, c.name);
    // Has to stop the test on a mismatch: the check of the path below dereferences c.path on the
    // strength of this comparison.
    ASSERT_EQ(device.has_value(), c.path.has_value()) << c.name;
    if (device) {
      EXPECT_EQ(device->path, *c.path) << c.name;
      // An empty item marks a device that was named directly, and DescribePortDevice then leaves
      // out the "COMn = " part.
      EXPECT_EQ(device->item, "") << c.name;
      EXPECT_EQ(DescribePortDevice(*device), c.shown) << c.name;
    }
  }
}

#ifndef _WIN32
TEST(ChooseDeviceToOpenTest, ALinuxVariableThatIsNoAbsolutePathOpensNothing) {
  korvane::testing::VariableUnset restore("KORVANE_COM1");
  // The second value stays relative after its leading blank is trimmed, and a leading "./" does
  // not make a path absolute either.
  for (const char* value : {"ttyUSB0", " dev/ttyUSB0", "./ttyUSB0"}) {
    setenv("KORVANE_COM1", value, 1);
    PortOpening opening;
    // The refusal arrives in two parts: no device is returned, and the reason is left in opening,
    // from which the explanation is then made.
    EXPECT_EQ(ChooseDeviceToOpen("Com1", {}, opening), std::nullopt) << value;
    EXPECT_EQ(opening.failure, OpenFailure::NotADevicePath) << value;
    // The sentence begins with the item in capitals, although the name asked for was "Com1".
    EXPECT_EQ(ExplainPortOpening(kPosix, opening).substr(0, 5), "COM1 ") << value;
    EXPECT_NE(ExplainPortOpening(kPosix, opening)
                  .find(": not a device path; use /dev/ttyUSB0 or /dev/serial/by-id/..."),
              std::string::npos)
        << value;
  }
  // The same kind of blanks around an absolute path do no harm: they are trimmed and the device is
  // accepted.
  setenv("KORVANE_COM1", " /dev/ttyUSB0 ", 1);
  PortOpening opening;
  const std::optional<PortDevice> device = ChooseDeviceToOpen("Com1", {}, opening);
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->path, "/dev/ttyUSB0");
}
#endif

// With an empty item, the sentence starts at the device and the advice is to name another device
// or try again. KORVANE_COM1 must not appear, as no variable had a part in the choice.
TEST(ExplainPortOpeningTest, ADeviceNamedDirectlyIsNamedAgainNotSetThroughAVariable) {
  const PortDevice direct{"", "/dev/ttyUSB0", "/dev/ttyUSB0"};
  const std::vector<ExplanationCase> cases{
      {kPosix, OpenFailure::NoSuchDevice,
       "/dev/ttyUSB0: no such device; plug the adapter in, or name its device"},
      {kPosix, OpenFailure::InUse, "/dev/ttyUSB0: in use by another program; close it and try again"},
      {kPosix, OpenFailure::NotASerialPort, "/dev/ttyUSB0: not a serial port; name the adapter's device"},
      {kPosix, OpenFailure::PermissionDenied,
       "/dev/ttyUSB0: permission denied; add your user to the dialout group, then log in again"},
  };
  for (const ExplanationCase& c : cases) {
    PortOpening opening;
    opening.device = direct;
    opening.failure = c.failure;
    EXPECT_EQ(ExplainPortOpening(c.convention, opening), c.text);
  }

  // Only the shown name is filled in; the failure keeps its default value. With no item to refer
  // to, the text quotes the name and lists the forms that are accepted.
  PortOpening relative;
  relative.device.shown = "ttyUSB0";
  EXPECT_EQ(ExplainPortOpening(kPosix, relative),
            "\"ttyUSB0\": not a port name; use COM1, COM2 or a device path such as /dev/ttyUSB0");
}

// With an item, the sentence opens with "COM1 = " and the advice names that item's variable,
// KORVANE_COM1. The two PermissionDenied rows have the same device and differ only in convention:
// the dialout group on Linux, an administrator on Windows.
TEST(ExplainPortOpeningTest, SaysWhichDeviceWhyAndWhatToDo) {
  const PortDevice usb{"COM1", "/dev/ttyUSB0", "/dev/ttyUSB0"};
  const std::vector<ExplanationCase> cases{
      {kPosix, OpenFailure::NoSuchDevice,
       "COM1 = /dev/ttyUSB0: no such device; plug the adapter in and choose the port again, or set "
       "KORVANE_COM1 to its device"},
      {kPosix, OpenFailure::PermissionDenied,
       "COM1 = /dev/ttyUSB0: permission denied; add your user to the dialout group, then log in again"},
      {kWindows, OpenFailure::PermissionDenied,
       "COM1 = /dev/ttyUSB0: permission denied; ask an administrator for access to the port"},
      {kPosix, OpenFailure::InUse,
       "COM1 = /dev/ttyUSB0: in use by another program; close it and choose the port again"},
      {kPosix, OpenFailure::NotASerialPort,
       "COM1 = /dev/ttyUSB0: not a serial port; set KORVANE_COM1 to the adapter's device"},
  };
  for (const ExplanationCase& c : cases) {
    PortOpening opening;
    opening.device = usb;
    opening.failure = c.failure;
    const std::string text = ExplainPortOpening(c.convention, opening);
    EXPECT_EQ(text, c.text);
    // The explanation must stay on a single line, whatever the failure.
    EXPECT_EQ(text.find('\n'), std::string::npos);
  }

  // A failure with no advice of its own falls back on the system's message, put in brackets after
  // "cannot be opened".
  PortOpening other;
  other.device = {"COM2", "\\\\.\\COM4", "COM4"};
  other.failure = OpenFailure::Other;
  other.system_message = "system error 31";
  EXPECT_EQ(ExplainPortOpening(kWindows, other), "COM2 = COM4: cannot be opened (system error 31)");

  PortOpening opened;
  opened.device = {"COM1", "/dev/serial/by-id/usb-X-port0", "/dev/serial/by-id/usb-X-port0 (/dev/ttyUSB0)"};
  // Just a number that stands for a successful open; no descriptor is used. With the failure set
  // to None, the text is the device's description and gives no reason or advice.
  opened.handle = 5;
  opened.failure = OpenFailure::None;
  EXPECT_EQ(ExplainPortOpening(kPosix, opened), "COM1 = /dev/serial/by-id/usb-X-port0 (/dev/ttyUSB0)");
}

// The holder a lock file names, and a hint about an adapter with no device, go into the one line.
TEST(ExplainPortOpeningTest, NamesTheLockHolderAndAddsTheHint) {
  // An empty holder or hint means there is none, and the sentence then reads as it would without
  // that field.
  struct Case {
    PortConvention convention;
    PortDevice device;
    OpenFailure failure;
    const char* holder;
    const char* hint;
    const char* text;
  };
  const PortDevice item{"COM1", "/dev/ttyUSB0", "/dev/ttyUSB0"};
  const PortDevice direct{"", "/dev/ttyUSB0", "/dev/ttyUSB0"};
  const PortDevice windows_item{"COM2", "\\\\.\\COM4", "COM4"};
  // The hint is passed in ready-made and is added unchanged after the advice, following a
  // semicolon. The pieces of the literal are joined into one string, so where they are split has
  // no effect on the comparison.
  const char* const hint =
      "a CH340 USB serial adapter is plugged in but has no device: another service may have claimed it "
      "(brltty "
      "does this on some distributions); check with journalctl -k and ls /dev/ttyUSB*";
  // A holder replaces the words "another program" and leaves the advice alone, which still depends
  // on the item: "choose the port again" with one, "try again" without. In the pid 99 row those
  // words are part of the holder text itself. The hint rows do the same for NoSuchDevice, with and
  // without an item.
  const std::vector<Case> cases{
      {kPosix, item, OpenFailure::InUse, "minicom (pid 1234)", "",
       "COM1 = /dev/ttyUSB0: in use by minicom (pid 1234); close it and choose the port again"},
      {kPosix, direct, OpenFailure::InUse, "minicom (pid 1234)", "",
       "/dev/ttyUSB0: in use by minicom (pid 1234); close it and try again"},
      {kPosix, item, OpenFailure::InUse, "another program (pid 99)", "",
       "COM1 = /dev/ttyUSB0: in use by another program (pid 99); close it and choose the port again"},
      {kWindows, windows_item, OpenFailure::InUse, "putty (pid 8)", "",
       "COM2 = COM4: in use by putty (pid 8); close it and choose the port again"},
      {kPosix, item, OpenFailure::NoSuchDevice, "", hint,
       "COM1 = /dev/ttyUSB0: no such device; plug the adapter in and choose the port again, or set "
       "KORVANE_COM1 "
       "to its device; a CH340 USB serial adapter is plugged in but has no device: another service may have "
       "claimed it (brltty does this on some distributions); check with journalctl -k and ls /dev/ttyUSB*"},
      {kPosix, direct, OpenFailure::NoSuchDevice, "", hint,
       "/dev/ttyUSB0: no such device; plug the adapter in, or name its device; a CH340 USB serial adapter is "
       "plugged in but has no device: another service may have claimed it (brltty does this on some "
       "distributions); check with journalctl -k and ls /dev/ttyUSB*"},
  };
  for (const Case& c : cases) {
    PortOpening opening;
    opening.device = c.device;
    opening.failure = c.failure;
    opening.holder = c.holder;
    opening.hint = c.hint;
    EXPECT_EQ(ExplainPortOpening(c.convention, opening), c.text);
  }
}

}  // namespace
}  // namespace korvane::platform
