// The rules every system's survey shares, over a stand-in for the system's facts: which device each port item
// stands for and why, the order of the ports, the devices an item adds, and finding the port a name stands
// for. Both systems' conventions run on both systems.
#include "platform/serial/port_survey.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/port_survey_source.h"
#include "tests/platform/serial/survey_text.h"

namespace korvane::platform {
namespace {

// Runs table-driven cases through three steps that build on each other: choosing the device an
// item stands for, building a survey from a source's facts, and looking a name up in the finished
// survey. The first table calls the choice directly with an index, a variable and a listing. The
// other two fill a FakeSource, hand it to BuildPortSurvey and compare either the rendered text or
// the port found. A source must be filled before the survey is built, because the facts are asked
// for during that call. Expected texts are compared whole, so a change of wording, order or
// spacing in the survey fails here.
constexpr auto kPosix = PortConvention::Posix;
constexpr auto kWindows = PortConvention::Windows;
// A variable that is not set at all, as against one set to blanks; the choice treats both alike
// and falls through to the listing.
const std::optional<std::string> kUnset = std::nullopt;

struct ChoiceCase {
  const char* what;
  PortConvention convention;
  int index;
  std::optional<std::string> variable;
  std::vector<ListedPort> listing;
  std::string path;
  std::string reason;
};

TEST(ChoosePortItemTest, TheDeviceOfTheRulesAndWhy) {
  // Names and nodes sort differently here: by name the cable precedes the converter, though its
  // node is ttyUSB1 and the converter's ttyUSB0. Expecting the cable for COM1 therefore shows that
  // the by-id name decides within a kind. The board would be first by name alone, but its ttyACM
  // node puts it after both.
  const ListedPort cable{"/dev/serial/by-id/usb-Cable_A-if00-port0", "/dev/ttyUSB1"};
  const ListedPort converter{"/dev/serial/by-id/usb-Converter_B-if00-port0", "/dev/ttyUSB0"};
  const ListedPort board{"/dev/serial/by-id/usb-Board_C-if00", "/dev/ttyACM0"};
  // A Windows port has no separate link and node, so both fields get the same COM name.
  const auto com = [](const char* name) { return ListedPort{name, name}; };
  // The variable wins over the listing, is trimmed, and on Windows is put in upper case and
  // prefixed: "com12" becomes \\.\COM12. Without it, Windows prefers the port bearing the item's
  // own number and only then goes by rank: with COM5, COM3 and COM1 listed, COM2 is absent, so the
  // second-lowest, COM3, stands for it.
  const std::vector<ChoiceCase> cases{
      {"linux: the variable", kPosix, 0, "/dev/pts/3", {cable}, "/dev/pts/3", "KORVANE_COM1 names it"},
      {"linux: the second variable", kPosix, 1, " /dev/ttyS4 ", {}, "/dev/ttyS4", "KORVANE_COM2 names it"},
      {"linux: blanks are no value",
       kPosix,
       0,
       "  ",
       {cable},
       cable.name,
       "the first USB serial adapter listed (ttyUSB before ttyACM, then by name)"},
      {"linux: the first adapter, ttyUSB before ttyACM",
       kPosix,
       0,
       kUnset,
       {board, converter, cable},
       cable.name,
       "the first USB serial adapter listed (ttyUSB before ttyACM, then by name)"},
      {"linux: the second adapter",
       kPosix,
       1,
       kUnset,
       {board, converter, cable},
       converter.name,
       "the second USB serial adapter listed (ttyUSB before ttyACM, then by name)"},
      {"linux: no adapter",
       kPosix,
       0,
       kUnset,
       {},
       "/dev/ttyS0",
       "no USB serial adapter is listed, so /dev/ttyS0"},
      {"linux: no adapter for COM2",
       kPosix,
       1,
       kUnset,
       {},
       "/dev/ttyS1",
       "no USB serial adapter is listed, so /dev/ttyS1"},
      {"linux: one adapter for COM2",
       kPosix,
       1,
       kUnset,
       {board},
       "/dev/ttyS1",
       "only one USB serial adapter is listed, so /dev/ttyS1"},
      {"windows: the variable", kWindows, 1, "com12", {com("COM2")}, "\\\\.\\COM12", "KORVANE_COM2 names it"},
      {"windows: COM1 listed",
       kWindows,
       0,
       kUnset,
       {com("COM3"), com("COM1")},
       "\\\\.\\COM1",
       "COM1 is listed"},
      {"windows: the lowest",
       kWindows,
       0,
       kUnset,
       {com("COM5"), com("COM3")},
       "\\\\.\\COM3",
       "the lowest-numbered port listed"},
      {"windows: the second-lowest",
       kWindows,
       1,
       kUnset,
       {com("COM5"), com("COM3"), com("COM1")},
       "\\\\.\\COM3",
       "the second-lowest-numbered port listed"},
      {"windows: COM2 listed",
       kWindows,
       1,
       kUnset,
       {com("COM5"), com("COM2")},
       "\\\\.\\COM2",
       "COM2 is listed"},
      {"windows: nothing listed",
       kWindows,
       0,
       kUnset,
       {},
       "\\\\.\\COM1",
       "COM1 is not listed and no port is"},
      {"windows: one port, COM2",
       kWindows,
       1,
       kUnset,
       {com("COM4")},
       "\\\\.\\COM2",
       "COM2 is not listed and no second port is"},
  };
  for (const ChoiceCase& c : cases) {
    const PortItemChoice choice = ChoosePortItem(c.convention, c.index, c.variable, c.listing);
    EXPECT_EQ(choice.device.path, c.path) << c.what;
    EXPECT_EQ(choice.reason, c.reason) << c.what;
    // MapPortItem gives the device without the reason; both functions must agree on the path for
    // the same input, or the survey would explain a different device from the one mapped.
    EXPECT_EQ(choice.device.path, MapPortItem(c.convention, c.index, c.variable, c.listing).path) << c.what;
  }
}

// A system's facts as a test lays them down; records which devices it was asked to describe.
class FakeSource final : public PortSurveySource {
 public:
  PortConvention convention = kPosix;
  // Kept apart from the listing because the two differ: a built-in port such as /dev/ttyS0 belongs
  // here but not among the adapters that the item rules rank. A test that wants an adapter ranked
  // has to put it in both.
  std::vector<SurveyedPort> ports;
  std::vector<ListedPort> listing;
  std::optional<std::string> com1;
  std::optional<std::string> com2;
  std::map<std::string, SurveyedPort> devices;  // what DescribeDevice finds
  std::vector<std::string> notes;
  // Paths in the order they were asked for, repeats included, since the tests compare the whole
  // vector.
  std::vector<std::string> described;

  PortConvention Convention() const override { return convention; }
  std::vector<SurveyedPort> Ports() override { return ports; }
  std::vector<ListedPort> Listing() override { return listing; }
  // Index 0 is COM1; any other index reads the COM2 value.
  std::optional<std::string> PortItemVariable(int index) override { return index == 0 ? com1 : com2; }
  std::optional<SurveyedPort> DescribeDevice(const std::string& path) override {
    described.push_back(path);
    const auto found = devices.find(path);
    return found == devices.end() ? std::nullopt : std::optional<SurveyedPort>(found->second);
  }
  // These chips and the troublemakers below are fixed, so each built survey must carry them on
  // unchanged, even one with no ports.
  std::vector<UnboundChip> UnboundChips() override {
    return {{"CH340", "1a86", "7523", "1-4", "usbfs", "plugged in without a device"}};
  }
  std::vector<Troublemaker> Troublemakers() override { return {{"ModemManager", 812, "probes", "stop it"}}; }
  std::vector<std::string> Notes() override { return notes; }
};

// An empty driver is left out of the rendered node line, as the pseudo-terminal's expected text
// shows.
SurveyedPort Port(const std::string& name, const std::string& node, const std::string& driver = {}) {
  SurveyedPort port;
  port.name = name;
  port.node = node;
  port.driver = driver;
  port.access.allowed = true;
  return port;
}

const SurveyedPort kCable = Port("/dev/serial/by-id/usb-Cable_A-if00-port0", "/dev/ttyUSB1", "ftdi_sio");
const SurveyedPort kConverter = Port("/dev/serial/by-id/usb-Converter_B-if00-port0", "/dev/ttyUSB0", "ch341");
const SurveyedPort kBoard = Port("/dev/serial/by-id/usb-Board_C-if00", "/dev/ttyACM0", "cdc_acm");
const SurveyedPort kBuiltIn = Port("/dev/ttyS0", "/dev/ttyS0", "serial8250");
const SurveyedPort kSecondBuiltIn = Port("/dev/ttyS1", "/dev/ttyS1", "serial8250");
const SurveyedPort kPty = Port("/dev/pts/3", "/dev/pts/3");

ListedPort Listed(const SurveyedPort& port) {
  return {port.name, port.node};
}

// Clears the access answer that Port sets: an empty optional means not known, which is rendered
// differently from allowed or refused.
SurveyedPort Com(const char* name, const char* service) {
  SurveyedPort port = Port(name, name, service);
  port.access.allowed = std::nullopt;
  return port;
}

// The lay step is a plain function pointer, so only lambdas without captures fit; they can still
// use the ports above because those have static storage.
struct SurveyCase {
  const char* what;
  void (*lay)(FakeSource& source);
  // Empty when both items' devices are already among the source's ports, as the survey asks only
  // about devices it cannot match there.
  std::vector<std::string> described;  // the devices the survey asked about
  std::string text;                    // the ports and notes, as SurveyText writes them
};

const std::string kAllowed = "  access allowed\n";
const std::string kFirst = "the first USB serial adapter listed (ttyUSB before ttyACM, then by name)";
const std::string kSecond = "the second USB serial adapter listed (ttyUSB before ttyACM, then by name)";
// How the fixed chip and troublemaker of FakeSource are rendered: after the ports and before the
// notes. Change it together with those two methods.
const std::string kPassedOn =
    "unbound CH340 1a86:7523 at 1-4, interface driver usbfs: plugged in without a device\n"
    "troublemaker ModemManager (pid 812): probes; remedy: stop it\n";

TEST(BuildPortSurveyTest, OrderItemsAndAddedDevices) {
  const std::vector<SurveyCase> cases{
      {"linux: adapters by kind and name, then the rest",
       [](FakeSource& s) {
         // Laid in nearly the reverse of the expected order, so the result depends on sorting: the
         // cable and the converter by name, then the ttyACM board, then the built-in port.
         s.ports = {kBuiltIn, kBoard, kConverter, kCable};
         s.listing = {Listed(kBoard), Listed(kConverter), Listed(kCable)};
       },
       {},
       kCable.name + "  [COM1: " + kFirst + "]\n  node /dev/ttyUSB1, driver ftdi_sio\n" + kAllowed +
           kConverter.name + "  [COM2: " + kSecond + "]\n  node /dev/ttyUSB0, driver ch341\n" + kAllowed +
           kBoard.name + "\n  node /dev/ttyACM0, driver cdc_acm\n" + kAllowed +
           "/dev/ttyS0\n  node /dev/ttyS0, driver serial8250\n" + kAllowed + kPassedOn},
      {"linux: the simulator's terminal by the variable comes first; a missing COM2 is noted",
       [](FakeSource& s) {
         // Neither item's device is among the ports, so both are asked about. The terminal is
         // found and added at the front; /dev/ttyS1 is not, so it becomes a note, placed before
         // the system's own. The cable gets no item: the variable has taken COM1, and a single
         // adapter cannot be the second.
         s.ports = {kCable};
         s.listing = {Listed(kCable)};
         s.com1 = "/dev/pts/3";
         s.devices = {{"/dev/pts/3", kPty}};
         s.notes = {"a note of the system"};
       },
       {"/dev/pts/3", "/dev/ttyS1"},
       "/dev/pts/3  [COM1: KORVANE_COM1 names it]\n  node /dev/pts/3\n" + kAllowed + kCable.name +
           "\n  node /dev/ttyUSB1, driver ftdi_sio\n" + kAllowed + kPassedOn +
           "note: COM2 = /dev/ttyS1 (only one USB serial adapter is listed, so /dev/ttyS1), which does not "
           "exist\nnote: a note of the system\n"},
      {"linux: a variable naming a listed port's node marks that port",
       [](FakeSource& s) {
         // The variable holds the node, not the by-id name, and still matches the listed port, so
         // nothing is described. A port named by a variable goes first even when it is COM2, ahead
         // of the COM1 chosen by rule.
         s.ports = {kCable, kConverter};
         s.listing = {Listed(kCable), Listed(kConverter)};
         s.com2 = "/dev/ttyUSB0";
       },
       {},
       kConverter.name + "  [COM2: KORVANE_COM2 names it]\n  node /dev/ttyUSB0, driver ch341\n" + kAllowed +
           kCable.name + "  [COM1: " + kFirst + "]\n  node /dev/ttyUSB1, driver ftdi_sio\n" + kAllowed +
           kPassedOn},
      {"linux: one port as both items is listed twice",
       [](FakeSource& s) {
         // One variable gives the port's name and the other its node. A surveyed port carries a
         // single item, so serving as both takes two entries.
         s.ports = {kCable, kBuiltIn};
         s.listing = {Listed(kCable)};
         s.com1 = kCable.name;
         s.com2 = kCable.node;
       },
       {},
       kCable.name + "  [COM1: KORVANE_COM1 names it]\n  node /dev/ttyUSB1, driver ftdi_sio\n" + kAllowed +
           kCable.name + "  [COM2: KORVANE_COM2 names it]\n  node /dev/ttyUSB1, driver ftdi_sio\n" +
           kAllowed + "/dev/ttyS0\n  node /dev/ttyS0, driver serial8250\n" + kAllowed + kPassedOn},
      {"linux: no adapter, the built-in ports, one of them found only as an item's device",
       [](FakeSource& s) {
         // With no adapter listed the items fall back to ttyS0 and ttyS1. The first matches a
         // known port; only the second has to be described, and what is found joins the survey as
         // a full port.
         s.ports = {kBuiltIn};
         s.devices = {{"/dev/ttyS1", kSecondBuiltIn}};
       },
       {"/dev/ttyS1"},
       "/dev/ttyS0  [COM1: no USB serial adapter is listed, so /dev/ttyS0]\n  node /dev/ttyS0, driver "
       "serial8250\n" +
           kAllowed +
           "/dev/ttyS1  [COM2: no USB serial adapter is listed, so /dev/ttyS1]\n  node /dev/ttyS1, driver "
           "serial8250\n" +
           kAllowed + kPassedOn},
      {"windows: by port number",
       [](FakeSource& s) {
         // Ports sort by number, not as text, which would put COM10 before COM3. COM2 is not
         // listed, so the second-lowest, COM3, takes that item.
         s.convention = kWindows;
         s.ports = {Com("COM10", "usbser"), Com("COM3", "FTDIBUS"), Com("COM1", "Serial")};
         s.listing = {{"COM10", "COM10"}, {"COM3", "COM3"}, {"COM1", "COM1"}};
       },
       {},
       "COM1  [COM1: COM1 is listed]\n  node COM1, driver Serial\n  access not known\n"
       "COM3  [COM2: the second-lowest-numbered port listed]\n  node COM3, driver FTDIBUS\n  access not "
       "known\n"
       "COM10\n  node COM10, driver usbser\n  access not known\n" +
           kPassedOn},
      {"windows: the lowest port is also COM2",
       [](FakeSource& s) {
         // COM1 is absent, so the lowest port, COM2, stands for it, while COM2 also stands for
         // itself by name; hence two entries for one port.
         s.convention = kWindows;
         s.ports = {Com("COM5", "usbser"), Com("COM2", "FTDIBUS")};
         s.listing = {{"COM5", "COM5"}, {"COM2", "COM2"}};
       },
       {},
       "COM2  [COM1: the lowest-numbered port listed]\n  node COM2, driver FTDIBUS\n  access not known\n"
       "COM2  [COM2: COM2 is listed]\n  node COM2, driver FTDIBUS\n  access not known\n"
       "COM5\n  node COM5, driver usbser\n  access not known\n" +
           kPassedOn},
      {"windows: the variable's port first, and again where the rule puts COM2",
       [](FakeSource& s) {
         // The prefix and lower case of the variable do not hinder the match with COM12. Naming it
         // as COM1 does not take it out of the ranking for COM2: of COM3 and COM12 it is still the
         // second-lowest, so it appears again in its sorted place.
         s.convention = kWindows;
         s.ports = {Com("COM3", "Serial"), Com("COM12", "usbser")};
         s.listing = {{"COM3", "COM3"}, {"COM12", "COM12"}};
         s.com1 = "\\\\.\\com12";
       },
       {},
       "COM12  [COM1: KORVANE_COM1 names it]\n  node COM12, driver usbser\n  access not known\n"
       "COM3\n  node COM3, driver Serial\n  access not known\n"
       "COM12  [COM2: the second-lowest-numbered port listed]\n  node COM12, driver usbser\n  access not "
       "known\n" +
           kPassedOn},
      {"windows: no port at all",
       [](FakeSource& s) { s.convention = kWindows; },
       {"\\\\.\\COM1", "\\\\.\\COM2"},
       kPassedOn + "note: COM1 = COM1 (COM1 is not listed and no port is), which does not exist\n"
                   "note: COM2 = COM2 (COM2 is not listed and no port is), which does not exist\n"},
  };
  for (const SurveyCase& c : cases) {
    // A new source for each case, so neither facts nor recorded paths carry over.
    FakeSource source;
    c.lay(source);
    const PortSurvey survey = BuildPortSurvey(source);
    EXPECT_EQ(korvane::testing::SurveyText(survey), c.text) << c.what;
    EXPECT_EQ(source.described, c.described) << c.what;
  }
}

TEST(FindSurveyedPortTest, ByItemNameNodeOrPortName) {
  FakeSource linux_source;
  linux_source.ports = {kBuiltIn, kConverter, kCable};
  linux_source.listing = {Listed(kConverter), Listed(kCable)};
  const PortSurvey linux_survey = BuildPortSurvey(linux_source);
  FakeSource windows_source;
  windows_source.convention = kWindows;
  windows_source.ports = {Com("COM3", "Serial"), Com("COM12", "usbser")};
  windows_source.listing = {{"COM3", "COM3"}, {"COM12", "COM12"}};
  const PortSurvey windows_survey = BuildPortSurvey(windows_source);
  FakeSource empty_source;
  // Nothing is listed and neither /dev/ttyS0 nor /dev/ttyS1 can be described, so this survey has
  // no ports and even an item name finds nothing.
  const PortSurvey empty_survey = BuildPortSurvey(empty_source);

  struct Case {
    const PortSurvey* survey;
    std::string name;
    std::optional<std::string> found;  // the name of the port found, and its item after a '|'
  };
  const std::vector<Case> cases{
      {&linux_survey, "COM1", kCable.name + "|COM1"},
      {&linux_survey, "com2", kConverter.name + "|COM2"},
      {&linux_survey, "\\\\.\\COM1", kCable.name + "|COM1"},
      {&linux_survey, "Com2", kConverter.name + "|COM2"},
      {&linux_survey, kConverter.name, kConverter.name + "|COM2"},
      {&linux_survey, "/dev/ttyUSB1", kCable.name + "|COM1"},
      {&linux_survey, "/dev/ttyS0", "/dev/ttyS0|"},
      {&linux_survey, "/dev/ttyS9", std::nullopt},
      {&linux_survey, "ttyUSB1", std::nullopt},
      {&linux_survey, "COM4", std::nullopt},
      {&linux_survey, "", std::nullopt},
      {&windows_survey, "COM1", "COM3|COM1"},
      {&windows_survey, "COM2", "COM12|COM2"},
      {&windows_survey, "com3", "COM3|COM1"},
      {&windows_survey, "\\\\.\\COM12", "COM12|COM2"},
      {&windows_survey, "COM4", std::nullopt},
      {&windows_survey, "/dev/ttyS0", std::nullopt},
      {&empty_survey, "COM1", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<SurveyedPort> port = FindSurveyedPort(*c.survey, c.name);
    // Joining name and item tells a port without an item, "/dev/ttyS0|", from no port at all,
    // which stays an empty optional.
    EXPECT_EQ(port ? std::optional<std::string>(port->name + "|" + port->item) : std::nullopt, c.found)
        << c.name;
  }
}

}  // namespace
}  // namespace korvane::platform
