#pragma once

#include <memory>

#include "platform/serial/serial_system.h"
#include "platform/serial/win32/timing_win32.h"

namespace korvane::platform {

// The Windows back end of the serial system on the given timer calls: the program's own (SystemSerialBackEnd)
// runs on the system's; a test may run one on a model of the system's timers.
std::unique_ptr<SerialSystem> MakeWin32SerialSystem(TimerCalls& timer_calls);

}  // namespace korvane::platform
