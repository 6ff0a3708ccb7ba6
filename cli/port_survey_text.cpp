/*
 * Turns one finished survey into output, as indented lines for a person or as a single JSON
 * document for scripts. Both printers work from the survey they are handed and ask the system
 * nothing, so the output is as fresh as that survey. The text leaves out what is empty, while the
 * JSON keeps the key in place, with null for an unknown USB identity or pid. The helpers ahead of
 * them build the phrases for the text and the tokens and names for the JSON.
 */
#include "cli/port_survey_text.h"

#include <algorithm>

#include "cli/json_writer.h"

namespace korvane::cli {

namespace {

using platform::PortHolder;
using platform::PortItemChoice;
using platform::PortSurvey;
using platform::SurveyedPort;

// An item may be chosen by its rule although no port in the listing carries it, and this tells the
// two cases apart. An empty item would match a port that stands for no item, so pass a real item
// name.
bool Listed(const PortSurvey& survey, const std::string& item) {
  return std::any_of(survey.ports.begin(), survey.ports.end(),
                     [&](const SurveyedPort& port) { return port.item == item; });
}

// Builds the phrase from whatever is known. A program "minicom" with pid 812 and no `how` gives
// "minicom (pid 812)"; a holder with nothing known gives "another program". A pid of 0 means that
// it is unknown.
std::string DescribeHolder(const PortHolder& holder) {
  std::string who = holder.program.empty() ? "another program" : holder.program;
  if (holder.pid != 0) {
    who += " (pid " + std::to_string(holder.pid) + ")";
  }
  return holder.how.empty() ? who : who + ", " + holder.how;
}

// "ftdi_sio, USB 0403:6001, FTDI FT232R USB UART, serial A10KZP4M": what the system says of the port.
std::string DescribeHardware(const SurveyedPort& port) {
  // The parts are gathered first and joined afterwards, so a missing one leaves no stray comma.
  std::vector<std::string> parts;
  if (!port.driver.empty()) {
    parts.push_back(port.driver);
  }
  if (!port.usb.vendor.empty()) {
    parts.push_back("USB " + port.usb.vendor + ":" + port.usb.product);
  }
  // Manufacturer and product name form one part, joined by a space: "FTDI" and "FT232R USB UART"
  // give "FTDI FT232R USB UART". Either one alone stands without the space.
  std::string maker = port.usb.manufacturer;
  if (!port.usb.product_name.empty()) {
    maker += (maker.empty() ? "" : " ") + port.usb.product_name;
  }
  if (!maker.empty()) {
    parts.push_back(maker);
  }
  if (!port.usb.serial_number.empty()) {
    parts.push_back("serial " + port.usb.serial_number);
  }
  if (!port.description.empty()) {
    parts.push_back(port.description);
  }
  std::string text;
  // With no parts the text stays empty, which the caller takes as the sign to print no hardware
  // column.
  for (const std::string& part : parts) {
    text += (text.empty() ? "" : ", ") + part;
  }
  return text;
}

// The name to give --port for a port item's device: "\\.\COM12" is named "COM12".
std::string NameForPortOption(const std::string& path) {
  // The Windows convention is applied on every system; a path that names no device under it is
  // returned unchanged.
  const std::optional<platform::PortDevice> port =
      DeviceNamedDirectly(platform::PortConvention::Windows, path);
  return port ? port->shown : path;
}

// These tokens are part of the JSON document that scripts read, so renaming one changes the
// schema. Default leaves the switch for the final return, which also gives a value outside the
// enum a result.
const char* RuleToken(platform::PortItemRule rule) {
  switch (rule) {
    case platform::PortItemRule::Variable:
      return "variable";
    case platform::PortItemRule::Listing:
      return "listing";
    case platform::PortItemRule::Default:
      break;
  }
  return "default";
}

}  // namespace

void PrintPortSurvey(const PortSurvey& survey, std::ostream& out) {
  // There is no early return: the unbound chips, troublemakers and notes below are still printed,
  // and may explain why the list is empty.
  if (survey.ports.empty()) {
    out << "no serial port found\n";
  }
  for (const SurveyedPort& port : survey.ports) {
    // Four spaces take the place of an item such as "COM1", so that the port names line up.
    out << (port.item.empty() ? std::string(4, ' ') : port.item) << "  " << port.name;
    if (port.node != port.name) {
      out << " -> " << port.node;
    }
    if (const std::string hardware = DescribeHardware(port); !hardware.empty()) {
      out << "  " << hardware;
    }
    out << "\n";
    if (!port.item.empty()) {
      out << "        " << port.item << " for the window and korvane-cli: " << port.item_reason << "\n";
    }
    if (port.access.allowed == false) {
      out << "        cannot be opened by you: " << port.access.problem;
      if (!port.access.remedy.empty()) {
        out << "; " << port.access.remedy;
      }
      out << "\n";
    }
    for (const PortHolder& holder : port.holders) {
      out << "        in use by " << DescribeHolder(holder) << "; close it first\n";
    }
  }
  for (const platform::UnboundChip& chip : survey.unbound_chips) {
    out << chip.hint << "\n";
  }
  for (const platform::Troublemaker& program : survey.troublemakers) {
    out << program.program << " (pid " << program.pid << ") is running: it " << program.effect << "; "
        << program.remedy << "\n";
  }
  for (const std::string& note : survey.notes) {
    out << "note: " << note << "\n";
  }
}

void WritePortSurveyJson(const PortSurvey& survey, platform::PortConvention convention, std::ostream& out) {
  JsonWriter json(out);
  json.BeginObject();
  json.Member("schema", "korvane-ports/1");
  // Any convention other than Windows is written as "linux".
  json.Member("system", convention == platform::PortConvention::Windows ? "windows" : "linux");
  json.Key("ports");
  json.BeginArray();
  for (const SurveyedPort& port : survey.ports) {
    json.BeginObject();
    json.Member("name", port.name);
    json.Member("node", port.node);
    json.TextOrNull("driver", port.driver);
    json.Key("usb");
    // One known id is enough for an object; null stands only for a port with neither vendor nor
    // product.
    if (port.usb.vendor.empty() && port.usb.product.empty()) {
      json.Null();
    } else {
      json.BeginObject();
      json.TextOrNull("vendor", port.usb.vendor);
      json.TextOrNull("product", port.usb.product);
      json.TextOrNull("manufacturer", port.usb.manufacturer);
      json.TextOrNull("product_name", port.usb.product_name);
      json.TextOrNull("serial_number", port.usb.serial_number);
      json.EndObject();
    }
    json.TextOrNull("description", port.description);
    json.TextOrNull("item", port.item);
    json.TextOrNull("item_reason", port.item_reason);
    json.Key("access");
    json.BeginObject();
    json.Member("allowed", port.access.allowed);
    json.TextOrNull("problem", port.access.problem);
    json.TextOrNull("remedy", port.access.remedy);
    json.EndObject();
    json.Key("holders");
    json.BeginArray();
    for (const PortHolder& holder : port.holders) {
      json.BeginObject();
      json.Key("pid");
      // Null keeps a script from taking the 0 of an unknown holder for a real process.
      if (holder.pid != 0) {
        json.Number(holder.pid);
      } else {
        json.Null();
      }
      json.TextOrNull("program", holder.program);
      json.TextOrNull("how", holder.how);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.Key("items");
  json.BeginArray();
  // The items have their own array because one may stand for a device missing from "ports";
  // "listed" says whether it is there.
  for (const PortItemChoice& choice : survey.items) {
    json.BeginObject();
    json.Member("item", choice.device.item);
    json.Member("device", NameForPortOption(choice.device.path));
    json.Member("rule", RuleToken(choice.rule));
    json.Member("reason", choice.reason);
    json.Member("listed", Listed(survey, choice.device.item));
    json.EndObject();
  }
  json.EndArray();
  json.Key("unbound_chips");
  json.BeginArray();
  for (const platform::UnboundChip& chip : survey.unbound_chips) {
    json.BeginObject();
    json.Member("family", chip.family);
    json.Member("vendor", chip.vendor);
    json.Member("product", chip.product);
    json.TextOrNull("usb_device", chip.usb_device);
    json.TextOrNull("driver", chip.driver);
    json.Member("hint", chip.hint);
    json.EndObject();
  }
  json.EndArray();
  json.Key("troublemakers");
  json.BeginArray();
  for (const platform::Troublemaker& program : survey.troublemakers) {
    json.BeginObject();
    json.Member("program", program.program);
    json.Member("pid", program.pid);
    json.Member("effect", program.effect);
    json.Member("remedy", program.remedy);
    json.EndObject();
  }
  json.EndArray();
  json.Strings("notes", survey.notes);
  json.EndObject();
}

}  // namespace korvane::cli
