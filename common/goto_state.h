#pragma once

#include <cstdint>

namespace korvane {

// Phases of the navigation step machine, kept in AppState.GotoState.
inline constexpr std::uint8_t GotoStart = 0;
inline constexpr std::uint8_t GotoSeekPage = 1;
inline constexpr std::uint8_t GotoSeekAddr = 2;

}  // namespace korvane
