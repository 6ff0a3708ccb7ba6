/*
 * Builds the list of serial ports to offer, with the port items COM1 and COM2 tied to the entries
 * they lead to and a reason for each choice. BuildPortSurvey takes its data from the source, lets
 * ChoosePortItem settle both items, adds chosen devices that the source did not report, sorts, and
 * then writes out the entries. PortGoesBy decides whether a name means a given port and underlies
 * the lookups by name, both while building and in FindSurveyedPort.
 */
#include "platform/serial/port_survey.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

#include "platform/serial/port_survey_source.h"

namespace korvane::platform {

namespace {

namespace fs = std::filesystem;

// In the order of the item indexes: PortItemIndex gives 0 for COM1 and 1 for COM2.
constexpr std::array<const char*, 2> kItems = {"COM1", "COM2"};

bool VariableNamesADevice(const std::optional<std::string>& variable) {
  // As MapPortItem takes it: blanks alone are no value.
  return variable && variable->find_first_not_of(" \t") != std::string::npos;
}

// The number of a Windows port name in any of its forms ("COM4", "com4", "\\.\COM4"); nothing for another
// name.
std::optional<unsigned> ComNumberOf(const std::string& name) {
  const std::optional<PortDevice> device = DeviceNamedDirectly(PortConvention::Windows, name);
  if (!device) {
    return std::nullopt;
  }
  // A device found under the Windows convention is shown as "COM" and its number, so "\\.\com12"
  // arrives as "COM12" and "12" is converted. At most three digits are left, so std::stoul does
  // not throw.
  return static_cast<unsigned>(std::stoul(device->shown.substr(3)));
}

std::vector<unsigned> ListedComNumbers(const std::vector<ListedPort>& listing) {
  std::vector<unsigned> numbers;
  for (const ListedPort& port : listing) {
    if (const auto number = ComNumberOf(port.name)) {
      numbers.push_back(*number);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// As the Linux rule ranks devices: USB serial converters, then ACM devices, then everything else.
int KindRank(const std::string& node) {
  const std::string base = BaseName(node);
  if (base.rfind("ttyUSB", 0) == 0) {
    return 0;
  }
  return base.rfind("ttyACM", 0) == 0 ? 1 : 2;
}

void SortByTheRules(PortConvention convention, std::vector<SurveyedPort>& ports) {
  if (convention == PortConvention::Windows) {
    std::stable_sort(ports.begin(), ports.end(), [](const SurveyedPort& a, const SurveyedPort& b) {
      // Comparing numbers puts COM9 before COM10, which text order would not. Names without a
      // number get UINT_MAX and go last, by name among themselves.
      return std::make_tuple(ComNumberOf(a.name).value_or(UINT_MAX), a.name) <
             std::make_tuple(ComNumberOf(b.name).value_or(UINT_MAX), b.name);
    });
    return;
  }
  // USB adapters by name, as the rule takes them; the others by node (ttyS0, ttyS1, ...).
  const auto key = [](const SurveyedPort& port) {
    const int rank = KindRank(port.node);
    return std::make_tuple(rank, rank < 2 ? port.name : port.node);
  };
  std::stable_sort(ports.begin(), ports.end(),
                   [&](const SurveyedPort& a, const SurveyedPort& b) { return key(a) < key(b); });
}

std::optional<std::size_t> IndexOfPort(const std::vector<SurveyedPort>& ports, const std::string& name) {
  const auto found = std::find_if(ports.begin(), ports.end(),
                                  [&](const SurveyedPort& port) { return PortGoesBy(port, name); });
  if (found == ports.end()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - ports.begin());
}

}  // namespace

// MapPortItem makes the choice; the branches below repeat its tests to say why it came out so.
// They must change together with its rules, or the reason will describe another device than the
// one chosen.
PortItemChoice ChoosePortItem(PortConvention convention, int index,
                              const std::optional<std::string>& variable,
                              const std::vector<ListedPort>& listing) {
  index = index == 1 ? 1 : 0;
  PortItemChoice choice{MapPortItem(convention, index, variable, listing), {}};
  const std::string item = kItems[static_cast<std::size_t>(index)];
  const auto position = static_cast<std::size_t>(index);
  if (VariableNamesADevice(variable)) {
    choice.reason = "KORVANE_" + item + " names it";
    choice.rule = PortItemRule::Variable;
  } else if (convention == PortConvention::Posix) {
    // The same test as in the Linux rule: the item's position has to exist in the listing,
    // whatever kinds of device it holds.
    if (position < listing.size()) {
      choice.rule = PortItemRule::Listing;
      choice.reason = std::string("the ") + (index == 0 ? "first" : "second") +
                      " USB serial adapter listed (ttyUSB before ttyACM, then by name)";
    } else {
      // With one adapter listed, COM2 has position 1 and gets "only one USB serial adapter is
      // listed, so /dev/ttyS1". COM1 comes here just when the listing is empty.
      choice.reason = (listing.empty() ? "no USB serial adapter is listed, so "
                                       : "only one USB serial adapter is listed, so ") +
                      choice.device.path;
    }
  } else {
    const std::vector<unsigned> numbers = ListedComNumbers(listing);
    if (std::find(numbers.begin(), numbers.end(), static_cast<unsigned>(index + 1)) != numbers.end()) {
      choice.reason = item + " is listed";
      choice.rule = PortItemRule::Listing;
    } else if (position < numbers.size()) {
      choice.rule = PortItemRule::Listing;
      choice.reason =
          index == 0 ? "the lowest-numbered port listed" : "the second-lowest-numbered port listed";
    } else {
      // With COM4 alone listed, COM2 finds neither number 2 nor a second port, and the reason is
      // "COM2 is not listed and no second port is".
      choice.reason = item + " is not listed and " + (numbers.empty() ? "no port is" : "no second port is");
    }
  }
  return choice;
}

bool PortGoesBy(const SurveyedPort& port, const std::string& name) {
  if (name.empty()) {
    return false;
  }
  if (name == port.name || name == port.node) {
    return true;
  }
  if (const auto number = ComNumberOf(name)) {
    // A COM name is settled by number here and never tried as a path. The port's own names may
    // have no number; an empty optional does not equal `number`.
    return ComNumberOf(port.name) == number || ComNumberOf(port.node) == number;
  }
  if (!fs::path(name).is_absolute() || port.node.empty()) {
    return false;
  }
  // A link (another /dev/serial/by-id name, a link of the user's own) that leads to the port's node.
  std::error_code error;
  // Resolving needs the path to exist. The overload with an error code reports a missing or
  // unreadable path there instead of throwing, and such a name matches nothing.
  const fs::path resolved = fs::canonical(name, error);
  if (error) {
    return false;
  }
  // The node is resolved as well, since it may itself be reached through a link; both sides must
  // be in final form to compare equal.
  const fs::path node = fs::canonical(port.node, error);
  return !error && resolved == node;
}

std::optional<SurveyedPort> FindSurveyedPort(const PortSurvey& survey, const std::string& name) {
  // "COM1" and "COM2" mean the items, not the ports of that name. If COM1 was mapped to COM4,
  // asking for "COM1" returns the COM4 entry, and an item tied to no port gives nothing rather
  // than falling back to a search by name.
  if (const std::optional<int> index = PortItemIndex(name)) {
    const std::string item = kItems[static_cast<std::size_t>(*index)];
    for (const SurveyedPort& port : survey.ports) {
      if (port.item == item) {
        return port;
      }
    }
    return std::nullopt;
  }
  if (const auto found = IndexOfPort(survey.ports, name)) {
    return survey.ports[*found];
  }
  return std::nullopt;
}

PortSurvey BuildPortSurvey(PortSurveySource& source) {
  const PortConvention convention = source.Convention();
  // Read once, so both items are chosen from the same listing.
  const std::vector<ListedPort> listing = source.Listing();
  PortSurvey survey;
  std::vector<SurveyedPort> ports = source.Ports();

  std::array<PortItemChoice, 2> choices;
  std::array<bool, 2> by_variable{};
  std::array<std::string, 2> paths;
  for (std::size_t index = 0; index < kItems.size(); ++index) {
    const std::optional<std::string> variable = source.PortItemVariable(static_cast<int>(index));
    choices[index] = ChoosePortItem(convention, static_cast<int>(index), variable, listing);
    by_variable[index] = VariableNamesADevice(variable);
    const PortDevice& device = choices[index].device;
    paths[index] = source.PathInSystem(device.path);
    // Keeps a port that is already known from being added again. The search also covers a device
    // added for the first item, in case both items lead to it.
    if (IndexOfPort(ports, paths[index])) {
      continue;
    }
    if (std::optional<SurveyedPort> described = source.DescribeDevice(paths[index])) {
      // The entry goes by the path the item's rule gave, while the lookup uses the path the source
      // turned it into.
      described->name = device.path;
      ports.push_back(std::move(*described));
    } else {
      // Gives, for example, "COM1 = /dev/ttyS0 (no USB serial adapter is listed, so /dev/ttyS0),
      // which does not exist".
      survey.notes.push_back(DescribePortDevice(device) + " (" + choices[index].reason +
                             "), which does not exist");
    }
  }
  SortByTheRules(convention, ports);

  std::array<std::optional<std::size_t>, 2> at;
  for (std::size_t index = 0; index < kItems.size(); ++index) {
    // Looked up after the sort, because adding and sorting change the positions. It stays empty
    // for an item whose device was not found.
    at[index] = IndexOfPort(ports, paths[index]);
  }
  const auto entry = [&](std::size_t port, std::optional<std::size_t> index) {
    // Works on a copy, since a port that both items lead to is entered once for each of them.
    SurveyedPort listed = ports[port];
    if (index) {
      listed.item = kItems[*index];
      listed.item_reason = choices[*index].reason;
    }
    survey.ports.push_back(std::move(listed));
  };
  // What the user named first, then the rest in the rules' order.
  for (std::size_t index = 0; index < kItems.size(); ++index) {
    if (at[index] && by_variable[index]) {
      entry(*at[index], index);
    }
  }
  for (std::size_t port = 0; port < ports.size(); ++port) {
    bool listed = false;
    for (std::size_t index = 0; index < kItems.size(); ++index) {
      // An empty `at[index]` equals no position, so an item without a port is passed over.
      if (at[index] == port) {
        listed = true;
        // An item set by its variable already has its entry at the front. The port still counts as
        // listed, so it is not repeated below without an item.
        if (!by_variable[index]) {
          entry(port, index);
        }
      }
    }
    if (!listed) {
      entry(port, std::nullopt);
    }
  }

  // Both choices are kept in index order, including one whose device does not exist and so has no
  // entry among the ports.
  survey.items.assign(choices.begin(), choices.end());
  survey.unbound_chips = source.UnboundChips();
  survey.troublemakers = source.Troublemakers();
  // The source's notes follow those about missing devices gathered above.
  for (std::string& note : source.Notes()) {
    survey.notes.push_back(std::move(note));
  }
  return survey;
}

}  // namespace korvane::platform
