// What each system's back end of the survey reads, and the rules every system shares to make a survey of it:
// the order of the ports, which of them are the port items COM1 and COM2 and why, and the device a port item
// stands for when it is none of the ports found.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/serial/port_naming.h"
#include "platform/serial/port_survey.h"

namespace korvane::platform {

// The facts of one system as its back end reads them. Each call reads the system once; Notes() is called last
// and holds what every earlier call could not read.
class PortSurveySource {
 public:
  virtual ~PortSurveySource() = default;

  virtual PortConvention Convention() const = 0;
  // The ports the system has, in any order, with what it tells of each; `item` and `item_reason` left empty.
  virtual std::vector<SurveyedPort> Ports() = 0;
  // The listing the port item rules go by (the serial system's ListPorts: /dev/serial/by-id on Linux, the
  // registry's COM ports on Windows).
  virtual std::vector<ListedPort> Listing() = 0;
  // KORVANE_COM1 (index 0) or KORVANE_COM2 (index 1) as it is set; nothing when unset.
  virtual std::optional<std::string> PortItemVariable(int index) = 0;
  // Where the surveyed system has `path` (a port item's device as MapPortItem gives it: "/dev/ttyS0",
  // "\\.\COM2"): `path` itself, except where a test surveys a tree of its own, whose device folder then
  // stands for /dev.
  virtual std::string PathInSystem(const std::string& path) const { return path; }
  // The facts of the device at `path` (PathInSystem), which a port item stands for but which is none of
  // Ports() (a pseudo-terminal a variable names, a built-in port without hardware); nothing when it does not
  // exist. The survey names it as the item's device was named.
  virtual std::optional<SurveyedPort> DescribeDevice(const std::string& path) = 0;
  virtual std::vector<UnboundChip> UnboundChips() = 0;
  virtual std::vector<Troublemaker> Troublemakers() = 0;
  virtual std::vector<std::string> Notes() = 0;
};

// The survey of what `source` reads:
// - the ports a variable names first (COM1's, then COM2's), as the user chose them; then the others in the
//   order of the port item rules: on Linux USB serial converters (ttyUSB) by name, then ttyACM devices by
//   name, then every other port by its node; on Windows by port number;
// - `item` and `item_reason` set on the port each item stands for (ChoosePortItem). A port that is both
//   items is listed twice, once as each. A device an item stands for that is none of the ports is added
//   (DescribeDevice); one that does not exist is said in a note.
PortSurvey BuildPortSurvey(PortSurveySource& source);

// Whether `port` is the port `name` stands for: its name or its node, a Windows port name in any of its forms
// ("com4", "\\.\COM4"), or a path whose links lead to its node. Port items are not looked at.
bool PortGoesBy(const SurveyedPort& port, const std::string& name);

}  // namespace korvane::platform
