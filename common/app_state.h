#pragma once

#include <cstdint>

#include "common/port_handle.h"

namespace korvane {

// The per-run state shared by the window, the engine and the link. Every field starts at zero or false.
struct TAppState {
  PlatformHandle PortHandle = 0;
  bool PortOpen = false;

  std::uint8_t TargetPage = 0;
  std::uint8_t TargetAddr = 0;
  std::uint8_t TargetData = 0;

  std::uint8_t ActualPage = 0;
  std::uint8_t ActualAddr = 0;
  std::uint8_t ActualData = 0;
  std::uint8_t DataStatus = 0;

  std::uint8_t GotoState = 0;
  std::uint8_t ConfirmCount = 0;

  bool GotoActive = false;
  bool ChangeActive = false;
};

// The one instance, living for the whole run.
extern TAppState AppState;

}  // namespace korvane
