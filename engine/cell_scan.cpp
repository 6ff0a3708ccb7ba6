#include "engine/cell_scan.h"

#include <algorithm>

#include "common/app_state.h"
#include "common/goto_state.h"
#include "common/readback_texts.h"
#include "engine/navigation.h"
#include "link/protocol.h"

namespace korvane {

namespace {

// Reads status and data twice at the cursor. True, with the byte, only when both read-backs have a valid
// status and agree.
bool ReadConfirmedByte(std::uint8_t& value) {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  if (!ReadData(first, AppState.DataStatus) || !ReadData(second, AppState.DataStatus)) {
    return false;
  }
  AppState.ActualData = second;
  value = second;
  return first == second;
}

// Steps from `from` to `to` the shorter way, on the ring that `ring` selects (see ShorterWayDown).
int RingSteps(std::uint8_t from, std::uint8_t to, std::uint8_t ring) {
  const std::uint8_t mask = ring == PageRing ? HighestPage : 0xFF;
  const int up = static_cast<std::uint8_t>(to - from) & mask;
  const int down = static_cast<std::uint8_t>(from - to) & mask;
  return std::min(up, down);
}

// The ticks of a scan from a cursor at `from` to the tick that reads `to`: one step a tick, the page first.
int Steps(Cell from, Cell to) {
  return RingSteps(from.page, to.page, PageRing) + RingSteps(from.address, to.address, AddressRing);
}

// `cursor` after one step toward `goal` on the ring that `ring` selects, as the Go to steps.
Cell OneStepToward(Cell cursor, Cell goal, std::uint8_t ring) {
  if (ring == PageRing) {
    const bool down = ShorterWayDown(cursor.page, goal.page, PageRing);
    cursor.page = static_cast<std::uint8_t>((cursor.page + (down ? HighestPage : 1u)) & HighestPage);
  } else {
    const bool down = ShorterWayDown(cursor.address, goal.address, AddressRing);
    cursor.address = static_cast<std::uint8_t>(cursor.address + (down ? 0xFFu : 1u));
  }
  return cursor;
}

}  // namespace

CellScan::CellScan(std::vector<Cell> cells) : cells_(std::move(cells)) {
  std::sort(cells_.begin(), cells_.end());
  cells_.erase(std::unique(cells_.begin(), cells_.end()), cells_.end());
  steps_to_end_.assign(cells_.size(), 0);
  for (std::size_t i = cells_.size(); i-- > 1;) {
    steps_to_end_[i - 1] = steps_to_end_[i] + Steps(cells_[i - 1], cells_[i]);
  }
  if (!cells_.empty()) {
    StartGoto();
  }
}

std::optional<Cell> CellScan::NextCell() const {
  if (next_ >= cells_.size()) {
    return std::nullopt;
  }
  return cells_[next_];
}

ScanTick CellScan::Step() {
  ScanTick tick;
  if (Finished()) {
    return tick;
  }
  if (navigating_) {
    NavigateTick();
  } else {
    ReadTick(tick);
  }
  if (tick.read || tick.given_up) {
    ticks_without_progress_ = 0;
  } else if (++ticks_without_progress_ >= ScanStallTickLimit) {
    stalled_ = true;
    tick.stalled = true;
  }
  return tick;
}

ScanTicksLeft CellScan::TicksLeft() const {
  ScanTicksLeft left;
  if (Finished()) {
    left.goto_ticks = 0;
    return left;
  }
  left.reading_ticks = 1 + steps_to_end_[next_];
  if (navigating_) {
    left.goto_ticks = GotoTicksLeft();
  } else {
    left.goto_ticks = 0;
    left.reading_ticks += Steps(stepped_to_, cells_[next_]);
  }
  return left;
}

std::optional<int> CellScan::GotoTicksLeft() const {
  if (!goto_cursor_) {
    return std::nullopt;
  }
  const Cell target = cells_[next_];
  // The address steps, then a read-back at the address for each confirmation still counted and one more that
  // completes the Go to.
  int ticks = RingSteps(goto_cursor_->address, target.address, AddressRing) + AppState.ConfirmCount + 1;
  if (AppState.GotoState != GotoSeekAddr) {
    // The page steps, and the read-back that finds the page.
    ticks += RingSteps(goto_cursor_->page, target.page, PageRing) + 1;
  }
  if (AppState.GotoState == GotoStart) {
    ++ticks;
  }
  return ticks;
}

void CellScan::StartGoto() {
  // As the window's "Go to Page/Addr" button starts its operation.
  navigating_ = true;
  AppState.GotoState = GotoStart;
  AppState.ConfirmCount = 3;
}

void CellScan::NavigateTick() {
  const Cell target = cells_[next_];
  const std::uint8_t phase = AppState.GotoState;
  ReadbackTexts texts;
  if (GotoStep(target.page, target.address, texts.PageText, texts.AddrText, texts.DataText)) {
    navigating_ = false;
    stood_ = stepped_to_ = target;
    return;
  }
  if (texts.AddrText == "$") {
    return;  // the cursor was not read back: it stands where it stood
  }
  // Where the cursor stood, and the step the Go to sent from there, if any.
  Cell cursor{AppState.ActualPage, AppState.ActualAddr};
  if (phase == GotoSeekPage && cursor.page != target.page) {
    cursor = OneStepToward(cursor, target, PageRing);
  } else if (phase == GotoSeekAddr && texts.DataText != "$" && cursor.page == target.page &&
             cursor.address != target.address) {
    cursor = OneStepToward(cursor, target, AddressRing);
  }
  goto_cursor_ = cursor;
}

void CellScan::ReadTick(ScanTick& tick) {
  const Cell target = cells_[next_];
  if (!ReadPageAddr(AppState.ActualPage, AppState.ActualAddr)) {
    // Only a read at the cell counts against it; on the way there the next tick simply asks again.
    if (stood_ == target && stepped_to_ == target) {
      CountFailedTry(tick);
    }
    return;
  }
  const Cell cursor{AppState.ActualPage, AppState.ActualAddr};
  if (cursor != stood_ && cursor != stepped_to_) {
    tick.cursor_found = cursor;
    goto_cursor_ = cursor;
    StartGoto();  // from the next tick; nothing more is sent on this one
    return;
  }
  if (cursor == target) {
    std::uint8_t value = 0;
    if (ReadConfirmedByte(value)) {
      tick.read = target;
      tick.value = value;
      Advance();
    } else {
      CountFailedTry(tick);
    }
  }
  if (Finished()) {
    return;
  }
  const Cell goal = cells_[next_];
  if (cursor == goal) {
    stood_ = stepped_to_ = cursor;  // another try at the same cell on the next tick
    return;
  }
  StepToward(cursor, goal);
}

void CellScan::CountFailedTry(ScanTick& tick) {
  if (++tries_ < CellReadTries) {
    return;
  }
  tick.given_up = cells_[next_];
  Advance();
}

void CellScan::Advance() {
  ++next_;
  tries_ = 0;
}

void CellScan::StepToward(Cell cursor, Cell goal) {
  Cell after = cursor;
  std::uint16_t word = 0;
  if (cursor.page != goal.page) {
    const bool down = ShorterWayDown(cursor.page, goal.page, PageRing);
    word = down ? CmdPageDown : CmdPageUp;
    after.page = static_cast<std::uint8_t>((cursor.page + (down ? HighestPage : 1u)) & HighestPage);
  } else {
    const bool down = ShorterWayDown(cursor.address, goal.address, AddressRing);
    word = down ? CmdAddrDown : CmdAddrUp;
    after.address = static_cast<std::uint8_t>(cursor.address + (down ? 0xFFu : 1u));
  }
  bool ignored = false;  // whether the step took is seen in the next tick's read-back
  SendCommand(CommandCode, word, ignored);
  stood_ = cursor;
  stepped_to_ = after;
}

}  // namespace korvane
