#pragma once

#include <memory>

#include "platform/serial/serial_system.h"
#include "platform/serial/win32/timing_win32.h"

namespace korvane::platform {

// The Windows back end of the serial system on the given timer calls: the program's own (SystemSerialBackEnd)
// runs on the system's; a test may run one on a model of the system's timers.
std::unique_ptr<SerialSystem> MakeWin32SerialSystem(TimerCalls& timer_calls);

// Adds the receive errors ClearCommError reports in `flags` to `counts`: a framing error (CE_FRAME), a parity
// error (CE_RXPARITY), an overrun of the chip or of the driver's queue (CE_OVERRUN, CE_RXOVER) and a break
// (CE_BREAK), each counted once when its flag is set. Other flags count nothing.
void CountCommErrors(unsigned long flags, LineErrorCounts& counts);

}  // namespace korvane::platform
