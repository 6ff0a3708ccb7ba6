// The ports come from the serial port registry (HARDWARE\DEVICEMAP\SERIALCOMM); what each is comes from the
// device set-up data of the Ports class, matched by the port name kept in each device's registry key; USB
// serial chips without a driver are the present USB devices whose problem code says so.
#include "platform/serial/win32/port_survey_win32.h"

// initguid.h makes devguid.h and devpkey.h define the ids they declare, so the order matters.
// clang-format off
#include <windows.h>
#include <initguid.h>
#include <cfgmgr32.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>
// clang-format on

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/port_listing.h"
#include "platform/serial/port_survey_source.h"
#include "platform/serial/serial_system.h"
#include "platform/win32/system_message_win32.h"

namespace korvane::platform {

const char* const kWindowsAccessNote =
    "Windows tells whether a port can be opened, and which program holds it, only to a program that opens "
    "it, "
    "and this listing opens none: korvane-cli check --port COMn opens it to find out";

namespace {

std::string Utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) {
    return {};
  }
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), size, nullptr, nullptr);
  }
  return narrow;
}

// The strings in a registry value's data (one for REG_SZ, each of a REG_MULTI_SZ), in UTF-8.
std::vector<std::string> StringsIn(const std::vector<BYTE>& data, DWORD size) {
  std::vector<std::string> strings;
  const auto* text = reinterpret_cast<const wchar_t*>(data.data());
  const std::size_t count = size / sizeof(wchar_t);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= count; ++i) {
    if (i == count || text[i] == L'\0') {
      if (i > start) {
        strings.push_back(Utf8(text + start, i - start));
      }
      start = i + 1;
    }
  }
  return strings;
}

// A string property of a device from its set-up registry data; empty when it has none.
std::vector<std::string> RegistryProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  std::vector<BYTE> buffer(512);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD type = 0;
    DWORD needed = 0;
    if (SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, buffer.data(),
                                          static_cast<DWORD>(buffer.size()), &needed)) {
      if (type != REG_SZ && type != REG_MULTI_SZ) {
        return {};
      }
      return StringsIn(buffer, needed);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      return {};
    }
    buffer.resize(needed);
  }
  return {};
}

std::string FirstOf(const std::vector<std::string>& strings) {
  return strings.empty() ? std::string() : strings.front();
}

// The port name ("COM4") a Ports device keeps in its device registry key.
std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE || key == nullptr) {
    return {};
  }
  std::vector<BYTE> buffer(256);
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(buffer.size());
  LONG result = RegQueryValueExW(key, L"PortName", nullptr, &type, buffer.data(), &size);
  if (result == ERROR_MORE_DATA) {
    buffer.resize(size);
    result = RegQueryValueExW(key, L"PortName", nullptr, &type, buffer.data(), &size);
  }
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) {
    return {};
  }
  return FirstOf(StringsIn(buffer, size));
}

// The product text the device's bus reports (the USB device's own product string); empty where the system
// keeps none.
std::string BusDescriptionOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  std::vector<BYTE> buffer(512);
  DEVPROPTYPE type = 0;
  DWORD needed = 0;
  if (!SetupDiGetDevicePropertyW(set, &device, &DEVPKEY_Device_BusReportedDeviceDesc, &type, buffer.data(),
                                 static_cast<DWORD>(buffer.size()), &needed, 0)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      return {};
    }
    buffer.resize(needed);
    if (!SetupDiGetDevicePropertyW(set, &device, &DEVPKEY_Device_BusReportedDeviceDesc, &type, buffer.data(),
                                   static_cast<DWORD>(buffer.size()), &needed, 0)) {
      return {};
    }
  }
  return type == DEVPROP_TYPE_STRING ? FirstOf(StringsIn(buffer, needed)) : std::string();
}

// The instance id of the device node `node`; empty when the system does not give it.
std::string InstanceIdOf(DEVINST node) {
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
    return {};
  }
  id[MAX_DEVICE_ID_LEN] = L'\0';
  return Utf8(id, wcslen(id));
}

// The instance ids of `node` and of each device node above it, nearest first.
std::vector<std::string> InstanceIdsUpFrom(DEVINST node) {
  std::vector<std::string> ids;
  // The device tree is shallow; the bound keeps a tree the system reports wrongly from looping.
  for (int depth = 0; depth < 16; ++depth) {
    const std::string id = InstanceIdOf(node);
    if (id.empty()) {
      break;
    }
    ids.push_back(id);
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) {
      break;
    }
    node = parent;
  }
  return ids;
}

// Calls `read` with each device of `set`, then frees the set.
template <typename Read>
void ForEachDevice(HDEVINFO set, Read read) {
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    read(device);
  }
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

std::vector<PortDeviceRecord> ReadPortDeviceRecords(std::string& problem) {
  problem.clear();
  std::vector<PortDeviceRecord> records;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) {
    problem = SystemMessage(GetLastError());
    return records;
  }
  ForEachDevice(set, [&](SP_DEVINFO_DATA& device) {
    PortDeviceRecord record;
    record.port_name = PortNameOf(set, device);
    record.friendly_name = FirstOf(RegistryProperty(set, device, SPDRP_FRIENDLYNAME));
    record.service = FirstOf(RegistryProperty(set, device, SPDRP_SERVICE));
    record.hardware_ids = RegistryProperty(set, device, SPDRP_HARDWAREID);
    record.manufacturer = FirstOf(RegistryProperty(set, device, SPDRP_MFG));
    record.bus_description = BusDescriptionOf(set, device);
    record.instance_ids = InstanceIdsUpFrom(device.DevInst);
    records.push_back(record);
  });
  return records;
}

std::vector<UsbDeviceRecord> ReadUsbDeviceRecords(std::string& problem) {
  problem.clear();
  std::vector<UsbDeviceRecord> records;
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) {
    // A system that has never had a USB device knows no USB enumerator: there is none to list.
    const DWORD error = GetLastError();
    if (error != ERROR_INVALID_DATA) {
      problem = SystemMessage(error);
    }
    return records;
  }
  ForEachDevice(set, [&](SP_DEVINFO_DATA& device) {
    UsbDeviceRecord record;
    record.hardware_ids = RegistryProperty(set, device, SPDRP_HARDWAREID);
    record.instance_id = InstanceIdOf(device.DevInst);
    record.service = FirstOf(RegistryProperty(set, device, SPDRP_SERVICE));
    ULONG status = 0;
    ULONG code = 0;
    if (CM_Get_DevNode_Status(&status, &code, device.DevInst, 0) == CR_SUCCESS) {
      record.problem = (status & DN_HAS_PROBLEM) != 0 ? code : 0;
    }
    records.push_back(record);
  });
  return records;
}

PortSurvey SurveyWindowsPortsListedIn(const std::string& listing) {
  PortSurvey survey;
  std::string problem;
  const std::vector<PortDeviceRecord> records = ReadPortDeviceRecords(problem);
  if (!problem.empty()) {
    survey.notes.push_back("the device set-up data of the serial ports could not be read (" + problem +
                           "): no port's driver or USB identity is shown");
  }
  for (const ListedPort& listed : ListSerialPortsIn(listing)) {
    survey.ports.push_back(WindowsPortFacts(listed.name, records));
  }
  std::string usb_problem;
  for (const UsbDeviceRecord& device : ReadUsbDeviceRecords(usb_problem)) {
    if (auto chip = UnboundChipOf(device)) {
      survey.unbound_chips.push_back(*chip);
    }
  }
  if (!usb_problem.empty()) {
    survey.notes.push_back("the USB devices could not be read (" + usb_problem +
                           "): a USB serial adapter without a driver is not shown");
  }
  survey.notes.push_back(kWindowsAccessNote);
  return survey;
}

PortSurvey SurveyWindowsPorts() {
  return SurveyWindowsPortsListedIn(SystemPortListing);
}

namespace {

// The Windows facts for the shared rules: the registry's ports with their set-up data, read once.
class WindowsSurveySource final : public PortSurveySource {
 public:
  WindowsSurveySource() : facts_(SurveyWindowsPorts()) {}

  PortConvention Convention() const override { return PortConvention::Windows; }
  std::vector<SurveyedPort> Ports() override { return facts_.ports; }
  std::vector<ListedPort> Listing() override { return ListSerialPortsIn(SystemPortListing); }
  std::optional<std::string> PortItemVariable(int index) override {
    return platform::PortItemVariable(index);
  }
  // A port the registry does not list is no port Windows has: whether something answers to its name is
  // only known by opening it, which the survey never does.
  std::optional<SurveyedPort> DescribeDevice(const std::string&) override { return std::nullopt; }
  std::vector<UnboundChip> UnboundChips() override { return facts_.unbound_chips; }
  std::vector<Troublemaker> Troublemakers() override { return {}; }
  std::vector<std::string> Notes() override { return facts_.notes; }

 private:
  PortSurvey facts_;
};

}  // namespace

PortSurvey SurveyPorts() {
  WindowsSurveySource source;
  return BuildPortSurvey(source);
}

}  // namespace korvane::platform
