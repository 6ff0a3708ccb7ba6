// Short names of command frames, as the trace shows them.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvane::sim {

// "start", "page-down", "page-up", "addr-down", "addr-up", "data-up", "data-down", "store", "unknown" for
// any other word, and "bad-check" for a frame whose check byte did not match, whatever its word.
std::string_view CommandName(std::uint16_t word, bool check_ok);

bool IsKnownCommand(std::uint16_t word);

}  // namespace korvane::sim
