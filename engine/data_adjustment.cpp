/*
 * Moves the data byte toward its target by at most one command a call, reading everything back
 * first. A matching byte counts a confirmation; a differing one leaves ConfirmCount as it is, so
 * confirmations need not come in a row.
 */
#include "engine/data_adjustment.h"

#include "common/app_state.h"
#include "engine/confirmation.h"
#include "link/protocol.h"

namespace korvane {

bool ChangeStep(std::uint8_t page, std::uint8_t address, std::uint8_t data, std::string& PageText,
                std::string& AddrText, std::string& DataText, bool& PositionMismatch) {
  PageText = AddrText = DataText = "$";
  if (!ReadAll(PageText, AddrText, DataText)) {
    return false;
  }
  if (AppState.ActualPage != page || AppState.ActualAddr != address) {
    PositionMismatch = true;
    return false;
  }
  if (AppState.ActualData == data) {
    return ConfirmMatch();
  }
  // The data byte is a line, not a ring: never step across 0xFF/0x00.
  bool ignored = false;
  SendCommand(CommandCode, AppState.ActualData < data ? CmdDataUp : CmdDataDown, ignored);
  return false;
}

}  // namespace korvane
