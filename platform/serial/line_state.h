#pragma once

#include <cstdint>

namespace korvane::platform {

// Values of LineState::DtrControl and LineState::RtsControl.
inline constexpr std::uint8_t DtrControlDisable = 0;
inline constexpr std::uint8_t DtrControlEnable = 1;
inline constexpr std::uint8_t DtrControlHandshake = 2;
inline constexpr std::uint8_t RtsControlDisable = 0;
inline constexpr std::uint8_t RtsControlEnable = 1;
inline constexpr std::uint8_t RtsControlHandshake = 2;
inline constexpr std::uint8_t RtsControlToggle = 3;

// Values of LineState::Parity and LineState::StopBits.
inline constexpr std::uint8_t NoParity = 0;
inline constexpr std::uint8_t OddParity = 1;
inline constexpr std::uint8_t EvenParity = 2;
inline constexpr std::uint8_t OneStopBit = 0;
inline constexpr std::uint8_t TwoStopBits = 2;

// The complete line configuration of a serial port: speed, framing, the handshake flags, the modem-control
// lines and the special characters. The flags are kept as separate members; ClearFlags() resets them all, for
// a configuration that starts from "every flag off".
struct LineState {
  std::uint32_t BaudRate = 0;

  bool Binary = false;
  bool ParityCheck = false;
  bool OutxCtsFlow = false;
  bool OutxDsrFlow = false;
  std::uint8_t DtrControl = DtrControlDisable;
  bool DsrSensitivity = false;
  bool TxContinueOnXoff = false;
  bool OutX = false;
  bool InX = false;
  bool ErrorCharReplace = false;
  bool DiscardNull = false;
  std::uint8_t RtsControl = RtsControlDisable;
  bool AbortOnError = false;

  std::uint16_t XonLim = 0;
  std::uint16_t XoffLim = 0;
  std::uint8_t ByteSize = 8;
  std::uint8_t Parity = NoParity;
  std::uint8_t StopBits = OneStopBit;
  char XonChar = 0;
  char XoffChar = 0;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;

  void ClearFlags() {
    Binary = ParityCheck = OutxCtsFlow = OutxDsrFlow = DsrSensitivity = false;
    TxContinueOnXoff = OutX = InX = ErrorCharReplace = DiscardNull = AbortOnError = false;
    DtrControl = DtrControlDisable;
    RtsControl = RtsControlDisable;
  }

  bool operator==(const LineState&) const = default;
};

// Read and write time-outs of a port, in milliseconds (0 = not used).
struct PortTimeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;

  bool operator==(const PortTimeouts&) const = default;
};

// What Purge discards or aborts.
inline constexpr unsigned PurgeTxAbort = 0x1;
inline constexpr unsigned PurgeRxAbort = 0x2;
inline constexpr unsigned PurgeTxClear = 0x4;
inline constexpr unsigned PurgeRxClear = 0x8;

}  // namespace korvane::platform
