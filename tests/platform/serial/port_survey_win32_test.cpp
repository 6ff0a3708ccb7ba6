// The Windows survey of serial ports on the system it runs on (Wine in the cross-build's test run). It
// checks what the system gives: every port the serial port registry lists is surveyed by its name. What the
// system does not give (Wine keeps no device set-up data for its ports) is printed, not made up.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "platform/serial/port_survey.h"
#include "platform/serial/win32/port_survey_win32.h"

namespace korvane::platform {
namespace {

// The port names (the values' data) under a registry key of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, read
// here on its own.
std::vector<std::string> PortNamesUnder(HKEY root, const char* subkey) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return names;
  }
  for (DWORD index = 0;; ++index) {
    char value[256];
    DWORD value_size = sizeof value;
    char data[256] = {};
    DWORD data_size = sizeof data - 1;
    DWORD type = 0;
    const LONG result = RegEnumValueA(key, index, value, &value_size, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &data_size);
    if (result == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (result == ERROR_SUCCESS && type == REG_SZ) {
      names.emplace_back(data);
    }
  }
  RegCloseKey(key);
  return names;
}

const SurveyedPort* Find(const PortSurvey& survey, const std::string& name) {
  const auto port = std::find_if(survey.ports.begin(), survey.ports.end(),
                                 [&](const SurveyedPort& candidate) { return candidate.name == name; });
  return port == survey.ports.end() ? nullptr : &*port;
}

// One line of what the system gave for a port, printed and recorded.
void Report(const std::string& what) {
  std::printf("survey: %s\n", what.c_str());
  std::fflush(stdout);
}

std::string SetUpDataOf(const SurveyedPort& port) {
  if (port.driver.empty() && port.description.empty() && port.usb.vendor.empty()) {
    return "the system gives no set-up data for " + port.name + " (no driver, description or USB ids)";
  }
  return port.name + ": driver \"" + port.driver + "\", description \"" + port.description + "\", USB " +
         (port.usb.vendor.empty() ? std::string("none") : port.usb.vendor + ":" + port.usb.product) +
         ", serial number \"" + port.usb.serial_number + "\"";
}

// Every survey says, once, that the listing cannot tell who may open a port or who holds it, and leaves both
// unknown on each port.
void ExpectAccessUnknown(const PortSurvey& survey) {
  EXPECT_EQ(std::count(survey.notes.begin(), survey.notes.end(), std::string(kWindowsAccessNote)), 1);
  for (const SurveyedPort& port : survey.ports) {
    EXPECT_FALSE(port.access.allowed.has_value()) << port.name;
    EXPECT_TRUE(port.holders.empty()) << port.name;
    EXPECT_EQ(port.item, "") << port.name;
  }
}

TEST(WindowsPortSurveyTest, EveryPortTheRegistryListsIsSurveyedByItsName) {
  const std::vector<std::string> listed =
      PortNamesUnder(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
  const PortSurvey survey = SurveyWindowsPorts();
  Report("the serial port registry lists " + std::to_string(listed.size()) + " port(s)");
  RecordProperty("registered_ports", static_cast<int>(listed.size()));
  EXPECT_EQ(survey.ports.size(), listed.size());
  const std::regex com_name("COM[0-9]+");
  for (const std::string& name : listed) {
    const SurveyedPort* port = Find(survey, name);
    ASSERT_NE(port, nullptr) << name << " is registered but not surveyed";
    EXPECT_TRUE(std::regex_match(port->name, com_name)) << port->name;
    EXPECT_EQ(port->node, name);
    Report(SetUpDataOf(*port));
  }
  for (const UnboundChip& chip : survey.unbound_chips) {
    Report("a USB serial chip without a driver: " + chip.family + " " + chip.vendor + ":" + chip.product);
  }
  for (const std::string& note : survey.notes) {
    Report("note: " + note);
  }
  ExpectAccessUnknown(survey);
}

TEST(WindowsPortSurveyTest, ShowsWhatTheSetUpDataHolds) {
  std::string problem;
  const std::vector<PortDeviceRecord> ports = ReadPortDeviceRecords(problem);
  Report("the Ports class has " + std::to_string(ports.size()) + " present device(s)" +
         (problem.empty() ? "" : ", not read: " + problem));
  for (const PortDeviceRecord& record : ports) {
    Report("Ports device " + (record.instance_ids.empty() ? std::string("?") : record.instance_ids.front()) +
           ": port name \"" + record.port_name + "\", driver \"" + record.service + "\", " +
           std::to_string(record.hardware_ids.size()) + " hardware id(s)");
  }
  RecordProperty("ports_class_devices", static_cast<int>(ports.size()));
  const std::vector<UsbDeviceRecord> usb = ReadUsbDeviceRecords(problem);
  Report("the USB bus has " + std::to_string(usb.size()) + " present device(s)" +
         (problem.empty() ? "" : ", not read: " + problem));
  RecordProperty("usb_devices", static_cast<int>(usb.size()));
  for (const UsbDeviceRecord& record : usb) {
    // Every device the USB enumerator gives is one of its own.
    EXPECT_EQ(record.instance_id.rfind("USB\\", 0), 0u) << record.instance_id;
  }
}

// A listing of the test's own (as the registry's listing is laid out) is surveyed port by port, each with
// the set-up data's device of the same port name, or with its name alone where there is none.
class ListedPortsSurveyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key);
    RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
  }
  void Register(const char* device, const std::string& port) {
    ASSERT_EQ(RegSetValueExA(key, device, 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                             static_cast<DWORD>(port.size() + 1)),
              ERROR_SUCCESS);
  }

  static constexpr char kKey[] = "Software\\Korvane\\TestPortSurvey";
  HKEY key = nullptr;
};

TEST_F(ListedPortsSurveyTest, EachListedPortWithItsOwnSetUpData) {
  Register("\\Device\\Serial0", "COM1");
  Register("\\Device\\VCP0", "COM41");
  Register("\\Device\\KorvaneTest", "COM249");
  std::string problem;
  const std::vector<PortDeviceRecord> records = ReadPortDeviceRecords(problem);
  const PortSurvey survey = SurveyWindowsPortsListedIn(std::string("HKEY_CURRENT_USER\\") + kKey);
  std::vector<std::string> names;
  for (const SurveyedPort& port : survey.ports) {
    names.push_back(port.name);
    EXPECT_EQ(port.node, port.name);
    const bool has_device = std::any_of(records.begin(), records.end(), [&](const PortDeviceRecord& record) {
      return record.port_name == port.name;
    });
    if (!has_device) {
      Report(SetUpDataOf(port));
      EXPECT_EQ(port.driver, "") << port.name;
      EXPECT_EQ(port.description, "") << port.name;
      EXPECT_EQ(port.usb, UsbIdentity{}) << port.name;
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM249", "COM41"}));
  ExpectAccessUnknown(survey);
}

TEST_F(ListedPortsSurveyTest, NoListedPortNoSurveyedPort) {
  const PortSurvey survey =
      SurveyWindowsPortsListedIn(std::string("HKEY_CURRENT_USER\\") + kKey + "\\Missing");
  EXPECT_TRUE(survey.ports.empty());
  ExpectAccessUnknown(survey);
}

}  // namespace
}  // namespace korvane::platform
