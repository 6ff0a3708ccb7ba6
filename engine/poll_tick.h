#pragma once

#include <cstdint>

namespace korvane {

// The tick every step runs on: the window's poll timer, and korvane-cli's pace unless asked for a faster one.
inline constexpr std::uint32_t PollIntervalMs = 280;

}  // namespace korvane
