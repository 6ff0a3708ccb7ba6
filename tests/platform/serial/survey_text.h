// A survey written out as text, one fact a line, so a test compares a whole survey at once and a failure
// shows all of it.
#pragma once

#include <string>

#include "platform/serial/port_survey.h"

namespace korvane::testing {

// Every occurrence of `root` in the text is written as "<root>", so a survey of a temporary folder reads the
// same on every run.
inline std::string SurveyText(const platform::PortSurvey& survey, const std::string& root = {}) {
  std::string text;
  const auto line = [&](const std::string& words) { text += words + "\n"; };
  for (const platform::SurveyedPort& port : survey.ports) {
    line(port.name + (port.item.empty() ? "" : "  [" + port.item + ": " + port.item_reason + "]"));
    line("  node " + port.node + (port.driver.empty() ? "" : ", driver " + port.driver));
    if (!port.usb.vendor.empty()) {
      line("  usb " + port.usb.vendor + ":" + port.usb.product + " \"" + port.usb.manufacturer + "\" \"" +
           port.usb.product_name + "\" serial \"" + port.usb.serial_number + "\"");
    }
    if (!port.description.empty()) {
      line("  description " + port.description);
    }
    if (!port.access.allowed) {
      line("  access not known");
    } else if (*port.access.allowed) {
      line("  access allowed");
    } else {
      line("  access refused: " + port.access.problem + "; remedy: " + port.access.remedy);
    }
    for (const platform::PortHolder& holder : port.holders) {
      line("  held by " + (holder.program.empty() ? std::string("?") : holder.program) + " (pid " +
           std::to_string(holder.pid) + "): " + holder.how);
    }
  }
  for (const platform::UnboundChip& chip : survey.unbound_chips) {
    line("unbound " + chip.family + " " + chip.vendor + ":" + chip.product + " at " + chip.usb_device +
         (chip.driver.empty() ? "" : ", interface driver " + chip.driver) + ": " + chip.hint);
  }
  for (const platform::Troublemaker& program : survey.troublemakers) {
    line("troublemaker " + program.program + " (pid " + std::to_string(program.pid) + "): " + program.effect +
         "; remedy: " + program.remedy);
  }
  for (const std::string& note : survey.notes) {
    line("note: " + note);
  }
  if (!root.empty()) {
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at)) {
      text.replace(at, root.size(), "<root>");
    }
  }
  return text;
}

}  // namespace korvane::testing
