#pragma once

#include <cstdint>
#include <string>

#include "common/port_handle.h"

namespace korvane::platform {

enum class TPortNumber { pnCOM1, pnCOM2, pnCOM3, pnCOM4, pnCustom };
enum class TBaudRate {
  br110,
  br300,
  br600,
  br1200,
  br2400,
  br4800,
  br9600,
  br14400,
  br19200,
  br38400,
  br57600,
  br115200
};
enum class TDataBits { db5BITS, db6BITS, db7BITS, db8BITS };
enum class TStopBits { sb1BITS, sb1HALFBITS, sb2BITS };
enum class TParity { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
enum class THwFlowControl { hfNONE, hfNONERTSON, hfRTSCTS };
enum class TSwFlowControl { sfNONE, sfXONXOFF };

// A small serial-port component: a set of settings, and Connect/Disconnect that open the port with them and
// close it again. It never reads or writes data itself.
class TCommPortDriver {
 public:
  TCommPortDriver() = default;
  ~TCommPortDriver();
  TCommPortDriver(const TCommPortDriver&) = delete;
  TCommPortDriver& operator=(const TCommPortDriver&) = delete;

  TPortNumber Port = TPortNumber::pnCOM1;
  std::string PortName;
  TBaudRate BaudRate = TBaudRate::br9600;
  TDataBits DataBits = TDataBits::db8BITS;
  TStopBits StopBits = TStopBits::sb1BITS;
  TParity Parity = TParity::ptNONE;
  THwFlowControl HwFlow = THwFlowControl::hfNONERTSON;
  TSwFlowControl SwFlow = TSwFlowControl::sfNONE;
  std::uint32_t InBufSize = 2048;
  std::uint32_t OutBufSize = 2048;
  std::uint32_t PollingDelay = 50;
  bool EnableDTROnOpen = true;

  // Opens the port named by PortName (or Port) for exclusive use and applies the settings above. Does
  // nothing, and stays disconnected, when the port cannot be opened.
  bool Connect();
  // Closes the port if the component holds one.
  void Disconnect();
  bool Connected() const { return handle_ != InvalidHandleValue; }

 private:
  std::string NameToOpen() const;
  void ApplySettings();

  PlatformHandle handle_ = InvalidHandleValue;
};

}  // namespace korvane::platform
