// What the system shows of its serial ports without opening any of them: each port with its device node, its
// driver and USB identity, which of the window's port items (COM1, COM2) it is now and why, whether this user
// may open it, and who holds it; USB serial chips plugged in without a port; programs known to take ports
// away. `korvane-cli ports` prints it, `korvane-cli check` takes the facts of one port from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/serial/port_naming.h"

namespace korvane::platform {

// Another program that holds a port now.
struct PortHolder {
  int pid = 0;          // 0 when the system does not say
  std::string program;  // "minicom"; empty when the system does not say
  std::string how;      // "lock file /run/lock/LCK..ttyUSB0", "has it open"
};

// Whether this user may open a port for reading and writing, judged from its permissions without opening it.
struct PortAccess {
  // Nothing when the system cannot tell without opening the port (Windows).
  std::optional<bool> allowed;
  // When not allowed: why ("/dev/ttyUSB0 is root:dialout crw-rw----, and you are not in dialout").
  std::string problem;
  // When not allowed: what to do ("sudo usermod -aG dialout $USER, then log out and in again").
  std::string remedy;
};

// The USB identity of a port's adapter; every field empty when the port is no USB device or the system does
// not say.
struct UsbIdentity {
  std::string vendor;         // four lower-case hex digits: "0403"
  std::string product;        // "6001"
  std::string manufacturer;   // the adapter's own texts: "FTDI"
  std::string product_name;   // "FT232R USB UART"
  std::string serial_number;  // "A10KZP4M"
  bool operator==(const UsbIdentity&) const = default;
};

struct SurveyedPort {
  // The name to give --port: the /dev/serial/by-id link where there is one, else the node; "COM4" on
  // Windows. A device found only as what KORVANE_COM1/KORVANE_COM2 names goes by the variable's value.
  std::string name;
  // What the name resolves to now: "/dev/ttyUSB0"; "COM4" on Windows.
  std::string node;
  // The kernel driver ("ftdi_sio", "ch341", "cp210x", "pl2303", "cdc_acm", "8250", ...) or the Windows
  // service ("FTDIBUS", "Serial", "usbser"); empty when the system does not say.
  std::string driver;
  UsbIdentity usb;
  // Windows: the device's friendly name ("USB Serial Port (COM4)"); empty elsewhere.
  std::string description;
  // The port item ("COM1", "COM2") this port is for the window and korvane-cli now; empty for neither.
  std::string item;
  // Why it is that item: "KORVANE_COM1 names it", "the first USB serial adapter listed (ttyUSB before
  // ttyACM, then by name)", "no USB serial adapter is listed, so /dev/ttyS0", "COM1 is listed", "the
  // lowest-numbered port listed".
  std::string item_reason;
  PortAccess access;
  std::vector<PortHolder> holders;
};

// A USB serial chip plugged in with no port: its driver did not bind, or another service claimed it.
struct UnboundChip {
  std::string family;      // "CH340", "FTDI", ...
  std::string vendor;      // "1a86"
  std::string product;     // "7523"
  std::string usb_device;  // the system's name of the USB device: "1-1.2"
  std::string driver;  // the driver bound to its interface instead, if any ("usbfs" for brltty); else empty
  std::string hint;    // what to tell the user, with the remedy
};

// A running program known to take serial ports from other programs.
struct Troublemaker {
  std::string program;  // "ModemManager", "brltty"
  int pid = 0;
  std::string effect;  // "probes new serial ports with modem commands for some seconds after they appear"
  std::string remedy;  // "sudo systemctl stop ModemManager, or ..."
};

// The port item `index` (0 for COM1, 1 for COM2) stands for now, as MapPortItem decides it, and in words why:
// "KORVANE_COM1 names it", "the first USB serial adapter listed", "no USB serial adapter is listed, so the
// first built-in port". Shared by the survey and the check.
enum class PortItemRule {
  Variable,  // KORVANE_COM1 / KORVANE_COM2 names the device
  Listing,   // a port the system lists: a USB serial adapter on Linux, a registered COM port on Windows
  Default,   // nothing listed for it: /dev/ttyS0 or /dev/ttyS1 on Linux, COM1 or COM2 on Windows
};
struct PortItemChoice {
  PortDevice device;
  std::string reason;
  PortItemRule rule = PortItemRule::Default;
};

struct PortSurvey {
  // Every serial port a user could mean, the likeliest adapter first: the ports KORVANE_COM1 and KORVANE_COM2
  // name, then the others in the order the port item rules use: USB adapters (ttyUSB, then ttyACM, each by
  // name) before built-in ports (by node); on Windows by port number. A port that is both COM1 and COM2 is
  // listed twice, once as each; the device an item stands for is listed even where it is no port otherwise
  // listed (a pseudo-terminal the variable names).
  std::vector<SurveyedPort> ports;
  std::vector<UnboundChip> unbound_chips;
  std::vector<Troublemaker> troublemakers;
  // What the system would not show and the survey therefore does not say ("the open files of 3 processes of
  // other users could not be read: ..."), and what else the lists above cannot hold ("COM2 = /dev/ttyS1
  // (...), which does not exist", "you are root, ...: the ports' permissions were not checked").
  std::vector<std::string> notes;
  // COM1 and COM2, in that order: the device each stands for now and why, whether or not it is listed.
  std::vector<PortItemChoice> items;
};

// The survey of this system now, with KORVANE_COM1 and KORVANE_COM2 as they are set. Reads only: no port is
// opened and nothing is sent.
PortSurvey SurveyPorts();

// The choice for port item `index` (0 for COM1, 1 for COM2) with `variable` and the system's `listing`.
PortItemChoice ChoosePortItem(PortConvention convention, int index,
                              const std::optional<std::string>& variable,
                              const std::vector<ListedPort>& listing);

// The survey's entry for the port that `name` (as given to --port) stands for now: a port item ("COM1",
// "com2", "\\.\COM1") by the entry marked so; otherwise the entry of that name or node, of that Windows port
// in any of its forms ("com4", "\\.\COM4"), or whose node a link (another by-id link, a link of the user's
// own) leads to. Nothing when no listed port matches (the check then looks at the path itself).
std::optional<SurveyedPort> FindSurveyedPort(const PortSurvey& survey, const std::string& name);

}  // namespace korvane::platform
