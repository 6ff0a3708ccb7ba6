/*
 * Decides which device a port name or port item stands for, working on strings and a given listing
 * without opening anything. MapPortItem lets a variable's value win and otherwise hands the
 * listing to the rule of the chosen convention, while DeviceNamedDirectly handles names that
 * bypass the items. Windows names are reduced to a number and rebuilt from it, so different
 * spellings of one port end up as the same PortDevice.
 */
#include "platform/serial/port_naming.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <tuple>

namespace korvane::platform {

namespace {

constexpr const char* kItemNames[] = {"COM1", "COM2"};
constexpr const char* kOnBoardPorts[] = {"/dev/ttyS0", "/dev/ttyS1"};
constexpr const char kDevicePrefix[] = "\\\\.\\";

std::string Lowered(std::string text) {
  // Taken as unsigned char because std::tolower is undefined for negative values, which a plain
  // char can hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix compares unequal, so no length check is needed first.
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The number of a Windows port name ("COM12", "com3"); nothing for another name.
std::optional<unsigned> ComNumber(const std::string& name) {
  const std::string lowered = Lowered(name);
  // Four to six characters means "com" and one to three digits. The number therefore stays at 999
  // or below and cannot overflow; "COM1000" is no port name here.
  if (lowered.size() < 4 || lowered.size() > 6 || !StartsWith(lowered, "com")) {
    return std::nullopt;
  }
  unsigned number = 0;
  for (std::size_t i = 3; i < lowered.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(lowered[i]))) {
      return std::nullopt;
    }
    number = number * 10 + static_cast<unsigned>(lowered[i] - '0');
  }
  // Numbering starts at 1, so "COM0" and "COM000" are refused, while leading zeros are otherwise
  // dropped: "COM04" gives 4.
  if (number == 0) {
    return std::nullopt;
  }
  return number;
}

PortDevice WindowsPort(const std::string& item, unsigned number) {
  const std::string name = "COM" + std::to_string(number);
  // Built from the number, so "com12" is opened as "\\.\COM12" and shown as "COM12".
  return {item, kDevicePrefix + name, name};
}

PortDevice FromWindowsVariable(const std::string& item, const std::string& value) {
  std::string name = value;
  if (StartsWith(name, kDevicePrefix)) {
    // sizeof counts the terminating null, hence the - 1: four characters are cut off.
    name = name.substr(sizeof kDevicePrefix - 1);
  }
  if (const auto number = ComNumber(name)) {
    return WindowsPort(item, *number);
  }
  return {item, value, value};  // some other device name: opened as given
}

PortDevice WindowsRule(int index, const std::vector<ListedPort>& listing) {
  const std::string item = kItemNames[index];
  std::vector<unsigned> numbers;
  for (const ListedPort& port : listing) {
    if (const auto number = ComNumber(port.name)) {
      numbers.push_back(*number);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  // std::unique drops adjacent duplicates, so it relies on the sort above. Without this step a
  // port listed twice would also take the second item's place.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  const auto own = static_cast<unsigned>(index + 1);
  // An item's own number comes before its position. With COM4 and COM7 listed, COM1 becomes COM4
  // and COM2 becomes COM7; with COM2 and COM3 listed, COM2 stays COM2 although it is the lowest.
  if (std::find(numbers.begin(), numbers.end(), own) != numbers.end()) {
    return WindowsPort(item, own);
  }
  if (static_cast<std::size_t>(index) < numbers.size()) {
    return WindowsPort(item, numbers[static_cast<std::size_t>(index)]);
  }
  return WindowsPort(item, own);
}

// USB serial converters first, then modems and other ACM devices, then anything else the folder holds.
int UsbKindRank(const std::string& device) {
  const std::string base = BaseName(device);
  if (StartsWith(base, "ttyUSB")) {
    return 0;
  }
  if (StartsWith(base, "ttyACM")) {
    return 1;
  }
  return 2;
}

PortDevice PosixRule(int index, const std::vector<ListedPort>& listing) {
  const std::string item = kItemNames[index];
  std::vector<ListedPort> adapters = listing;
  std::sort(adapters.begin(), adapters.end(), [](const ListedPort& a, const ListedPort& b) {
    // The rank is compared first, so a ttyUSB device precedes a ttyACM one whatever their link
    // names are. Names are compared as text.
    return std::make_tuple(UsbKindRank(a.device), a.name) < std::make_tuple(UsbKindRank(b.device), b.name);
  });
  if (static_cast<std::size_t>(index) < adapters.size()) {
    const ListedPort& adapter = adapters[static_cast<std::size_t>(index)];
    const std::string shown = adapter.device.empty() || adapter.device == adapter.name
                                  ? adapter.name
                                  : adapter.name + " (" + adapter.device + ")";
    // The link's name is what gets opened, not the node behind it; the node appears in the shown
    // text alone.
    return {item, adapter.name, shown};
  }
  return {item, kOnBoardPorts[index], kOnBoardPorts[index]};
}

}  // namespace

PortConvention ThisSystemConvention() {
#ifdef _WIN32
  return PortConvention::Windows;
#else
  return PortConvention::Posix;
#endif
}

std::string DescribePortDevice(const PortDevice& device) {
  return device.item.empty() ? device.shown : device.item + " = " + device.shown;
}

std::optional<PortDevice> DeviceNamedDirectly(PortConvention convention, const std::string& name) {
  if (convention == PortConvention::Posix) {
    // A leading slash is the whole test: whether the path exists, or is a serial port, is left to
    // the opening.
    if (!StartsWith(name, "/")) {
      return std::nullopt;
    }
    return PortDevice{"", name, name};
  }
  const std::string bare = StartsWith(name, kDevicePrefix) ? name.substr(sizeof kDevicePrefix - 1) : name;
  if (const auto number = ComNumber(bare)) {
    return WindowsPort("", *number);
  }
  return std::nullopt;
}

std::optional<int> PortItemIndex(const std::string& name) {
  std::string lowered = Lowered(name);
  // Lowering leaves the prefix as it is, since it holds no letters, so "\\.\COM1" and "com1" both
  // give 0.
  if (StartsWith(lowered, kDevicePrefix)) {
    lowered = lowered.substr(sizeof kDevicePrefix - 1);
  }
  if (lowered == "com1") {
    return 0;
  }
  if (lowered == "com2") {
    return 1;
  }
  return std::nullopt;
}

PortDevice MapPortItem(PortConvention convention, int index, const std::optional<std::string>& variable,
                       const std::vector<ListedPort>& listing) {
  // Any index but 1 counts as 0, which keeps the array lookups here and in the two rules within
  // bounds.
  index = index == 1 ? 1 : 0;
  const std::string item = kItemNames[index];
  // Blanks around a value are a slip of the hand (KORVANE_COM1=" /dev/ttyUSB0"), and blanks alone are no
  // value.
  const std::string value = variable ? Trimmed(*variable) : std::string();
  const bool variable_set = !value.empty();
  if (convention == PortConvention::Windows) {
    return variable_set ? FromWindowsVariable(item, value) : WindowsRule(index, listing);
  }
  return variable_set ? PortDevice{item, value, value} : PosixRule(index, listing);
}

}  // namespace korvane::platform
