#pragma once

#include <cstdint>
#include <string>

namespace korvane {

// Ring selector of ShorterWayDown: exactly this value selects the ring of 16 pages, any other value the ring
// of 256 addresses.
inline constexpr std::uint8_t PageRing = 1;
inline constexpr std::uint8_t AddressRing = 0;

// True when stepping down from `actual` reaches `target` in strictly fewer steps than stepping up, on the
// ring that `ring` selects. A tie steps up.
bool ShorterWayDown(std::uint8_t actual, std::uint8_t target, std::uint8_t ring);

// One poll tick of "Go to Page/Addr": reads back, sends at most one command frame, fills the three texts and
// returns true only on the call that completes the operation. Works on AppState.GotoState and ConfirmCount.
bool GotoStep(std::uint8_t page, std::uint8_t address, std::string& PageText, std::string& AddrText,
              std::string& DataText);

}  // namespace korvane
