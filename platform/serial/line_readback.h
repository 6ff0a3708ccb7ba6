// What an open port's driver reports back besides the line settings: the modem-control lines this side
// drives, and the receive errors it has counted.
#pragma once

#include <cstdint>

namespace korvane::platform {

// DTR and RTS as the driver holds them now. `known` is false where the port has no modem lines (a
// pseudo-terminal) or the system does not report them.
struct ModemLines {
  bool known = false;
  bool dtr = false;
  bool rts = false;
};

// Receive errors counted since the port was opened (Linux: TIOCGICOUNT; Windows: each reading of the driver's
// error flags, ClearCommError, that shows an error counts it once). `known` is false where the driver keeps
// no count.
struct LineErrorCounts {
  bool known = false;
  std::uint32_t framing = 0;
  std::uint32_t parity = 0;
  std::uint32_t overrun = 0;
  std::uint32_t breaks = 0;
};

}  // namespace korvane::platform
