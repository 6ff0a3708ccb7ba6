// The Windows facts of the survey of serial ports: each port the system's serial port registry lists, with
// what the device set-up data says of it, and the USB serial chips plugged in without a driver. Reads only:
// no port is opened.
#pragma once

#include <string>
#include <vector>

#include "platform/serial/port_survey.h"
#include "platform/serial/windows_device_ids.h"

namespace korvane::platform {

// The survey's system facts: `ports` in the order the registry lists them, each with its name and node
// ("COM4") and, where the set-up data has a device for it, its driver, description and USB identity (item,
// item reason and holders empty; whether it may be opened is not known); `unbound_chips`; and `notes` saying
// what Windows does not show without opening a port, and any set-up data that could not be read.
PortSurvey SurveyWindowsPorts();

// As SurveyWindowsPorts, with the ports listed at the registry key `listing` (see ListSerialPortsIn).
PortSurvey SurveyWindowsPortsListedIn(const std::string& listing);

// The set-up records of the present devices of the Ports class. `problem` receives why they could not be
// read, or is cleared.
std::vector<PortDeviceRecord> ReadPortDeviceRecords(std::string& problem);

// The set-up records of the present USB devices. `problem` receives why they could not be read, or is
// cleared.
std::vector<UsbDeviceRecord> ReadUsbDeviceRecords(std::string& problem);

// The note every Windows survey carries: whether a port may be opened, and who holds it, is not known.
extern const char* const kWindowsAccessNote;

}  // namespace korvane::platform
