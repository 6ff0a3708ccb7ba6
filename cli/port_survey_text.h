// The survey of the system's serial ports as `korvane-cli ports` prints it: plain lines for a person, or one
// JSON document for scripts and bug reports.
#pragma once

#include <ostream>

#include "platform/serial/port_survey.h"

namespace korvane::cli {

// One line a port, the likeliest adapter first, each with what it would be for the window and korvane-cli
// (COM1, COM2) and why, then indented lines for what stands in its way (permission, a holder) with the
// remedy; then the USB serial chips without a port, the programs known to take ports, and the notes (among
// them a port item that stands for a device that does not exist).
void PrintPortSurvey(const platform::PortSurvey& survey, std::ostream& out);

// The same as one JSON document, schema "korvane-ports/1" (its members are described in korvane-cli(1)).
void WritePortSurveyJson(const platform::PortSurvey& survey, platform::PortConvention convention,
                         std::ostream& out);

}  // namespace korvane::cli
