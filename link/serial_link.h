#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/comm_port_driver.h"
#include "platform/serial/port_opening.h"

namespace korvane {

// Which port each selection of the port group names: the link's own name, and the name the serial
// component is given for its pre-open.
struct PortTableRow {
  const char* ComName;
  const char* ComPath;
};
inline constexpr PortTableRow PortTable[] = {
    {"Com1", "\\\\.\\COM1"},
    {"Com2", "\\\\.\\COM2"},
};

// Line settings of the link.
inline constexpr std::uint32_t LinkBaudRate = 9600;
inline constexpr std::uint8_t LinkByteSize = 8;
inline constexpr std::uint32_t LinkQueueBytes = 20;

// Opens port `index` (0 or 1) at start-up: a pre-open through `component`, which is destroyed afterwards,
// then the link's own exclusive open and line configuration. Sets AppState.PortHandle, and AppState.PortOpen
// on success. True when the port was opened, whatever came of the configuration.
bool OpenLink(std::uint8_t index, std::unique_ptr<platform::TCommPortDriver>& component);
// The same, and `opening` receives the link's own open: the device tried and, on failure, why.
bool OpenLink(std::uint8_t index, std::unique_ptr<platform::TCommPortDriver>& component,
              platform::PortOpening& opening);

// Opens the port `name` names, as OpenLink does: "COM1" and "COM2" (any case, also "\\.\COM1") as the
// window's port items, otherwise a device named directly (a path on Linux, "COM7" or "\\.\COM7" on
// Windows), which the pre-open is given too.
bool OpenLinkNamed(const std::string& name, std::unique_ptr<platform::TCommPortDriver>& component,
                   platform::PortOpening& opening);

// The serial component for the pre-open, set up as the window designs it: a port given by name, DTR held off
// when it connects, every other setting at the component's default.
std::unique_ptr<platform::TCommPortDriver> NewPreOpenComponent();

// Closes the port if OpenLink opened it.
void CloseLink();

// Another port was chosen while the program runs: closes the port the link holds, if any, and opens port
// `index` as OpenLink does at start-up. True when the new port was opened.
bool ReopenLink(std::uint8_t index, std::unique_ptr<platform::TCommPortDriver>& component,
                platform::PortOpening& opening);

// Whether the device of the link's port has gone away (an adapter unplugged). The link notices it after
// every write and every read that brought nothing, and here, where it also asks the system now, so a port
// that went away while nothing was sent is noticed too. It then closes the port at once (AppState.PortOpen
// false, no handle) and keeps which port it was, for ReopenGoneLink. Opening any port ends that state.
bool LinkPortGone();

// The gone port for a tool tip or a message: "COM1 = /dev/ttyUSB0: the adapter was unplugged; the port is
// reopened once it is back".
std::string ExplainGonePort();

// One attempt to open the gone port again as it was first opened: a port item's device is decided anew (a
// /dev/serial/by-id name follows a replugged adapter), a device named directly is named again. True when it
// opened; the link is then as after OpenLink. False, with the link still in the gone state, otherwise.
bool ReopenGoneLink(std::unique_ptr<platform::TCommPortDriver>& component, platform::PortOpening& opening);

// The device each port of the port table stands for now, in its order, as "COM1 = /dev/ttyUSB0" ("" for one
// that stands for none); the system's ports are listed once and nothing is opened.
std::vector<std::string> DescribePortItems();

// Returns at the first reading of the tick counter that has moved on by more than `ms`. Sleeps until shortly
// before that reading is due and reads the counter for the rest; processes no window messages.
void DelayMs(std::uint32_t ms);

// Writes one byte to the port; whether it went out is not reported.
void SendByte(std::uint8_t b);

// One read of at most one byte; `count` receives 0 or 1.
void ReceiveByte(std::uint8_t& buffer, std::uint32_t& count);

// Reads until a byte arrives or the tick counter has moved on by more than `timeout` ms; at least one read is
// made, and between reads it sleeps until a byte is waiting. On return either count is 1 and `buffer` holds
// the byte, or count is 0 and `buffer` is untouched.
void WaitForByte(std::uint8_t& buffer, std::uint32_t& count, std::uint32_t timeout);

// How many bytes the link has received since the program started (wrapping): a caller that compares two
// readings learns whether anything answered in between.
std::uint32_t ReceivedByteCount();

// Drops whatever the port has received but nobody has read yet.
void DiscardReceivedBytes();

// True when received bytes are waiting to be read.
bool ReceivedBytesWaiting();

}  // namespace korvane
