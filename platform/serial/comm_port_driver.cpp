/*
 * Turns the component's settings into an open, configured serial port and gives the port up again.
 * Connect picks the name, opens it through the system that Serial() returns, keeps the handle and
 * has ApplySettings translate the settings into a line state, purge the port and set its queues
 * and time-outs. The handle is the sole record of the connection. Settings are read while
 * connecting, so changing one on an open port has no effect until Disconnect and another Connect.
 */
#include "platform/serial/comm_port_driver.h"

#include "platform/serial/serial_system.h"

namespace korvane::platform {

namespace {

constexpr std::uint16_t kXonXoffLimit = 512;
constexpr char kXonChar = 0x11;
constexpr char kXoffChar = 0x13;

// Time-outs that make a one-byte read give up about a millisecond after it starts, and a write after 10 ms.
constexpr PortTimeouts kConnectTimeouts{1, 0, 1, 0, 10};

std::uint32_t BaudValue(TBaudRate rate) {
  constexpr std::uint32_t kValues[] = {110,  300,   600,   1200,  2400,  4800,
                                       9600, 14400, 19200, 38400, 57600, 115200};
  // The table follows the order of TBaudRate: br9600 is enumerator 6 and picks 9600. A rate added
  // to one must be added at the same place in the other.
  return kValues[static_cast<int>(rate)];
}

std::uint8_t ByteSizeValue(TDataBits bits) {
  // db5BITS is 0, so db8BITS gives 5 + 3 = 8.
  return static_cast<std::uint8_t>(5 + static_cast<int>(bits));
}

}  // namespace

TCommPortDriver::~TCommPortDriver() {
  Disconnect();
}

std::string TCommPortDriver::NameToOpen() const {
  switch (Port) {
    case TPortNumber::pnCOM1:
      return "\\\\.\\COM1";
    case TPortNumber::pnCOM2:
      return "\\\\.\\COM2";
    case TPortNumber::pnCOM3:
      return "\\\\.\\COM3";
    case TPortNumber::pnCOM4:
      return "\\\\.\\COM4";
    case TPortNumber::pnCustom:
      break;
  }
  return PortName;
}

bool TCommPortDriver::Connect() {
  if (Connected()) {
    return true;
  }
  SerialSystem& system = Serial();
  const PortOpening opening = system.OpenPort(NameToOpen());
  if (!opening.Opened()) {
    return false;
  }
  handle_ = opening.handle;
  ApplySettings();
  return true;
}

void TCommPortDriver::ApplySettings() {
  SerialSystem& system = Serial();
  LineState state;
  (void)system.GetLineState(handle_, state);
  state.BaudRate = BaudValue(BaudRate);
  state.ByteSize = ByteSizeValue(DataBits);
  state.StopBits = StopBits == TStopBits::sb1BITS ? OneStopBit : TwoStopBits;
  switch (Parity) {
    case TParity::ptODD:
      state.Parity = OddParity;
      break;
    case TParity::ptEVEN:
      state.Parity = EvenParity;
      break;
    default:
      state.Parity = NoParity;
      break;
  }
  // Has to come before the flags below, because it also resets DtrControl and RtsControl. The
  // speed and framing set above are not touched by it.
  state.ClearFlags();
  state.Binary = true;
  state.DtrControl = EnableDTROnOpen ? DtrControlEnable : DtrControlDisable;
  switch (HwFlow) {
    case THwFlowControl::hfNONE:
      state.RtsControl = RtsControlDisable;
      break;
    case THwFlowControl::hfNONERTSON:
      state.RtsControl = RtsControlEnable;
      break;
    case THwFlowControl::hfRTSCTS:
      state.RtsControl = RtsControlHandshake;
      state.OutxCtsFlow = true;
      break;
  }
  state.OutX = state.InX = SwFlow == TSwFlowControl::sfXONXOFF;
  state.XonLim = kXonXoffLimit;
  state.XoffLim = kXonXoffLimit;
  state.XonChar = kXonChar;
  state.XoffChar = kXoffChar;
  // As with every configuration call, a failure leaves the port open with whatever settings it has.
  (void)system.SetLineState(handle_, state);
  (void)system.Purge(handle_, PurgeTxAbort | PurgeRxAbort | PurgeTxClear | PurgeRxClear);
  (void)system.SetQueueSizes(handle_, InBufSize, OutBufSize);
  (void)system.SetTimeouts(handle_, kConnectTimeouts);
}

void TCommPortDriver::Disconnect() {
  if (!Connected()) {
    return;
  }
  (void)Serial().ClosePort(handle_);
  // Forgotten whatever ClosePort returned, so a second Disconnect, or the destructor, finds
  // nothing to close.
  handle_ = InvalidHandleValue;
}

}  // namespace korvane::platform
