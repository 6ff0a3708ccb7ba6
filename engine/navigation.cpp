/*
 * Brings the device's cursor to a page and address, one phase a tick, with AppState.GotoState
 * carrying the phase from call to call. The start command must be acknowledged before the page is
 * sought, and the page must match before the address is. Each tick sends at most one command, and
 * its effect is judged only from a later read-back. The caller sets GotoState and ConfirmCount
 * before the first call.
 */
#include "engine/navigation.h"

#include "common/app_state.h"
#include "common/goto_state.h"
#include "engine/confirmation.h"
#include "link/protocol.h"
#include "platform/text/text_conversion.h"

namespace korvane {

namespace {

constexpr const char* kNotRead = "$";
constexpr std::uint8_t kPageRingMask = 0x0F;

void StartPhase() {
  bool acknowledged = false;
  SendCommand(CommandCode, CmdStart, acknowledged);
  // Without an acknowledgement the phase stays at the start, and the next tick sends the command
  // again.
  if (acknowledged) {
    AppState.GotoState = GotoSeekPage;
  }
}

void SeekPagePhase(std::uint8_t page, std::string& PageText, std::string& AddrText) {
  if (!ReadPageAddr(AppState.ActualPage, AppState.ActualAddr)) {
    return;
  }
  PageText = PageToText(AppState.ActualPage);
  AddrText = ByteToText(AppState.ActualAddr);
  // All eight bits are compared: a page byte above 0xF never counts as the target page.
  if (AppState.ActualPage == page) {
    AppState.GotoState = GotoSeekAddr;
    return;
  }
  bool ignored = false;
  SendCommand(CommandCode, ShorterWayDown(AppState.ActualPage, page, PageRing) ? CmdPageDown : CmdPageUp,
              ignored);
}

bool SeekAddrPhase(std::uint8_t page, std::uint8_t address, std::string& PageText, std::string& AddrText,
                   std::string& DataText) {
  if (!ReadAll(PageText, AddrText, DataText)) {
    return false;
  }
  if (AppState.ActualPage != page) {
    AppState.GotoState = GotoSeekPage;  // the confirmations counted so far still count
    return false;
  }
  // With ConfirmCount at 3, three matching ticks count it down to 0 and the fourth completes the
  // Go to.
  if (AppState.ActualAddr == address) {
    return ConfirmMatch();
  }
  bool ignored = false;
  SendCommand(CommandCode,
              ShorterWayDown(AppState.ActualAddr, address, AddressRing) ? CmdAddrDown : CmdAddrUp, ignored);
  return false;
}

}  // namespace

// Unsigned subtraction wraps, which gives the distance each way round the ring. From page 0x1 to
// 0xE, up is 13 and down, 0xF3 masked to four bits, is 3, so the way is down. Addresses need no
// mask, as eight bits are their whole ring. Equal distances, such as 8 pages each way, go up.
bool ShorterWayDown(std::uint8_t actual, std::uint8_t target, std::uint8_t ring) {
  auto up = static_cast<std::uint8_t>(target - actual);
  auto down = static_cast<std::uint8_t>(actual - target);
  if (ring == PageRing) {
    up &= kPageRingMask;
    down &= kPageRingMask;
  }
  return down < up;
}

bool GotoStep(std::uint8_t page, std::uint8_t address, std::string& PageText, std::string& AddrText,
              std::string& DataText) {
  // Set on every call, so a tick that reads nothing back shows "$" and not an earlier tick's
  // values; CellScan tells by the address text whether the cursor was read.
  PageText = AddrText = DataText = kNotRead;
  switch (AppState.GotoState) {
    case GotoStart:
      StartPhase();
      return false;
    case GotoSeekPage:
      SeekPagePhase(page, PageText, AddrText);
      return false;
    case GotoSeekAddr:
      return SeekAddrPhase(page, address, PageText, AddrText, DataText);
    default:
      return false;
  }
}

}  // namespace korvane
