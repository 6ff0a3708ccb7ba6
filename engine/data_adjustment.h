#pragma once

#include <cstdint>
#include <string>

namespace korvane {

// What both front ends say when a change finds the cursor at another cell.
inline constexpr const char* PositionMismatchMessage = "Actual Page/Address is not as desired!";

// One poll tick of "Change Data": reads back, sends at most one data command, fills the three texts and
// returns true only on the call that completes the operation. Sets PositionMismatch (never clears it) when
// the cursor reads back at another page or address. Works on AppState.ConfirmCount; never touches GotoState.
bool ChangeStep(std::uint8_t page, std::uint8_t address, std::uint8_t data, std::string& PageText,
                std::string& AddrText, std::string& DataText, bool& PositionMismatch);

}  // namespace korvane
