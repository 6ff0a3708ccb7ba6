#include "cli/cell_change.h"

#include "cli/cell_reading.h"
#include "common/app_state.h"
#include "common/readback_texts.h"
#include "engine/data_adjustment.h"
#include "engine/poll_tick.h"

namespace korvane::cli {

namespace {

ChangeEnd EndOf(TickStop stop) {
  switch (stop) {
    case TickStop::Interrupted:
      return ChangeEnd::Interrupted;
    case TickStop::Unplugged:
      return ChangeEnd::Unplugged;
    case TickStop::NoAnswer:
    case TickStop::None:
      break;
  }
  return ChangeEnd::NoAnswer;
}

}  // namespace

ChangeResult ChangeCell(Cell cell, std::uint8_t value, TickRunner& ticks, Journal& journal) {
  ChangeResult result;
  const CellReading before = ReadCells({cell}, PollIntervalMs, ticks);
  if (before.stop != TickStop::None) {
    result.end = EndOf(before.stop);
    return result;
  }
  result.old_value = before.cells.Get(cell);
  if (!result.old_value) {
    result.end = ChangeEnd::NotReached;
    return result;
  }
  result.last_read = result.old_value;
  if (*result.old_value == value) {
    result.end = ChangeEnd::AlreadyHeld;
    return result;
  }

  // On the disk before the first data command: after a crash the journal still says what the cell may hold.
  journal.Record(JournalEvent::Change, cell, result.old_value, value);
  AppState.ConfirmCount = 3;  // as the window's "Change Data" button does
  for (;;) {
    bool done = false;
    bool mismatch = false;
    ReadbackTexts texts;
    const TickStop stop = ticks.Tick(PollIntervalMs, [&] {
      done = ChangeStep(cell.page, cell.address, value, texts.PageText, texts.AddrText, texts.DataText,
                        mismatch);
    });
    // The data text is "$" alone unless the byte was read with a valid status at some position.
    if (texts.DataText.size() > 1 && !mismatch) {
      result.last_read = AppState.ActualData;
    }
    if (done) {
      result.end = ChangeEnd::Changed;
      break;
    }
    if (mismatch) {
      result.end = ChangeEnd::PositionMismatch;
      break;
    }
    if (stop != TickStop::None) {
      result.end = EndOf(stop);
      break;
    }
  }
  journal.Record(result.end == ChangeEnd::Changed ? JournalEvent::Changed : JournalEvent::Failed, cell,
                 result.old_value, result.end == ChangeEnd::Changed ? value : *result.last_read);
  return result;
}

}  // namespace korvane::cli
