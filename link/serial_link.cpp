#include "link/serial_link.h"

#include <iterator>

#include "common/app_state.h"
#include "platform/serial/serial_system.h"

namespace korvane {

namespace {

std::uint32_t received_bytes = 0;

// The names the link's port was last opened with, and the device they stood for then.
struct OpenedPort {
  std::string com_name;
  std::string com_path;
  platform::PortDevice device;
};
OpenedPort last_opened;
// The port's device went away and the link closed it; last_opened says which port it was.
bool port_gone = false;

// Closes the port at once when its device has gone away: nothing passes through it any more.
void CloseIfDeviceGone() {
  if (!AppState.PortOpen || !platform::Serial().DeviceGone(AppState.PortHandle)) {
    return;
  }
  (void)platform::Serial().ClosePort(AppState.PortHandle);
  AppState.PortOpen = false;
  AppState.PortHandle = InvalidHandleValue;
  port_gone = true;
}

// The pre-open: the serial component opens the port once with its own settings and closes it again.
void PreOpen(const std::string& com_path, platform::TCommPortDriver& component) {
  if (component.Connected()) {
    component.Disconnect();
  }
  component.PortName = com_path;
  component.Connect();
  component.Disconnect();
}

void ConfigureLine(platform::SerialSystem& system, PlatformHandle port) {
  // Configuration results are deliberately not examined: a port that opened is in use either way.
  (void)system.SetQueueSizes(port, LinkQueueBytes, LinkQueueBytes);
  platform::LineState state;
  (void)system.GetLineState(port, state);
  state.BaudRate = LinkBaudRate;
  state.ClearFlags();  // no handshake of any kind; DTR and RTS held off
  state.Binary = true;
  state.ByteSize = LinkByteSize;
  state.Parity = platform::NoParity;
  state.StopBits = platform::OneStopBit;
  state.EofChar = 0;
  (void)system.SetLineState(port, state);
}

// The pre-open through `component` with `com_path`, then the link's own exclusive open of `com_name` and its
// line configuration.
bool OpenPortOfRow(const std::string& com_name, const std::string& com_path,
                   std::unique_ptr<platform::TCommPortDriver>& component, platform::PortOpening& opening) {
  opening = platform::PortOpening{};
  port_gone = false;
  if (component != nullptr) {
    PreOpen(com_path, *component);
  }
  component.reset();

  platform::SerialSystem& system = platform::Serial();
  opening = system.OpenPort(com_name);
  AppState.PortHandle = opening.handle;
  if (AppState.PortHandle == InvalidHandleValue) {
    return false;
  }
  AppState.PortOpen = true;
  last_opened = OpenedPort{com_name, com_path, opening.device};
  ConfigureLine(system, AppState.PortHandle);
  return true;
}

}  // namespace

bool OpenLink(std::uint8_t index, std::unique_ptr<platform::TCommPortDriver>& component) {
  platform::PortOpening opening;
  return OpenLink(index, component, opening);
}

bool OpenLink(std::uint8_t index, std::unique_ptr<platform::TCommPortDriver>& component,
              platform::PortOpening& opening) {
  if (index >= std::size(PortTable)) {
    opening = platform::PortOpening{};
    component.reset();
    AppState.PortHandle = InvalidHandleValue;
    return false;
  }
  return OpenPortOfRow(PortTable[index].ComName, PortTable[index].ComPath, component, opening);
}

bool OpenLinkNamed(const std::string& name, std::unique_ptr<platform::TCommPortDriver>& component,
                   platform::PortOpening& opening) {
  if (const std::optional<int> index = platform::PortItemIndex(name)) {
    return OpenLink(static_cast<std::uint8_t>(*index), component, opening);
  }
  return OpenPortOfRow(name, name, component, opening);
}

std::unique_ptr<platform::TCommPortDriver> NewPreOpenComponent() {
  auto component = std::make_unique<platform::TCommPortDriver>();
  component->Port = platform::TPortNumber::pnCustom;
  component->EnableDTROnOpen = false;
  return component;
}

void CloseLink() {
  if (AppState.PortOpen) {
    (void)platform::Serial().ClosePort(AppState.PortHandle);
  }
}

bool ReopenLink(std::uint8_t index, std::unique_ptr<platform::TCommPortDriver>& component,
                platform::PortOpening& opening) {
  CloseLink();
  AppState.PortOpen = false;
  AppState.PortHandle = InvalidHandleValue;
  return OpenLink(index, component, opening);
}

bool LinkPortGone() {
  CloseIfDeviceGone();
  return port_gone;
}

std::string ExplainGonePort() {
  return platform::DescribePortDevice(last_opened.device) +
         ": the adapter was unplugged; the port is reopened once it is back";
}

bool ReopenGoneLink(std::unique_ptr<platform::TCommPortDriver>& component, platform::PortOpening& opening) {
  if (!port_gone) {
    opening = platform::PortOpening{};
    return false;
  }
  // Copies: the open records the names anew.
  const std::string com_name = last_opened.com_name;
  const std::string com_path = last_opened.com_path;
  if (OpenPortOfRow(com_name, com_path, component, opening)) {
    return true;
  }
  port_gone = true;
  return false;
}

std::vector<std::string> DescribePortItems() {
  const std::vector<platform::ListedPort> listing = platform::Serial().ListPorts();
  std::vector<std::string> described;
  for (const PortTableRow& row : PortTable) {
    const auto device = platform::DeviceForPortName(row.ComName, listing);
    described.push_back(device ? platform::DescribePortDevice(*device) : std::string());
  }
  return described;
}

void DelayMs(std::uint32_t ms) {
  platform::SerialSystem& system = platform::Serial();
  const std::uint32_t start = system.TickCount();
  // The pause ends at the first reading more than ms after the start. Sleeping until shortly before that
  // reading is due and reading the counter only for the rest keeps that moment and frees the processor.
  system.SleepUntilShortlyBefore(start + ms + 1);
  // Unsigned difference: correct across the counter's wrap from 0xFFFFFFFF to 0.
  while (static_cast<std::uint32_t>(system.TickCount() - start) <= ms) {
  }
}

void SendByte(std::uint8_t b) {
  std::uint32_t written = 0;
  (void)platform::Serial().WriteBytes(AppState.PortHandle, &b, 1, written);
  CloseIfDeviceGone();
}

void ReceiveByte(std::uint8_t& buffer, std::uint32_t& count) {
  (void)platform::Serial().ReadBytes(AppState.PortHandle, &buffer, 1, count);
  received_bytes += count;
  if (count == 0) {
    CloseIfDeviceGone();
  }
}

std::uint32_t ReceivedByteCount() {
  return received_bytes;
}

void WaitForByte(std::uint8_t& buffer, std::uint32_t& count, std::uint32_t timeout) {
  platform::SerialSystem& system = platform::Serial();
  const std::uint32_t start = system.TickCount();
  std::uint8_t received = 0;
  for (;;) {
    ReceiveByte(received, count);
    const std::uint32_t elapsed = system.TickCount() - start;
    if (count != 0) {
      buffer = received;
      return;
    }
    if (elapsed > timeout) {
      return;
    }
    // Nothing yet: sleep until a byte is waiting or the window is about to end, rather than read again at
    // once; the reply is still taken the moment it comes, and the wait still ends when it did.
    system.SleepUntilByteOrShortlyBefore(AppState.PortHandle, start + timeout + 1);
  }
}

bool ReceivedBytesWaiting() {
  return platform::Serial().BytesWaiting(AppState.PortHandle) != 0;
}

void DiscardReceivedBytes() {
  (void)platform::Serial().Purge(AppState.PortHandle, platform::PurgeRxClear);
}

}  // namespace korvane
