/*
 * Counts the cells of a long reading and shows how far it has come, driven by the reader's
 * callbacks. The constructor sets what each page expects, CellDone counts against it, and TickDone
 * measures the pace and redraws the terminal line. Whether that line is showing is remembered, so
 * other messages can clear it first.
 */
#include "cli/progress.h"

#include <sstream>
#include <string>

#include "platform/serial/serial_system.h"
#include "platform/text/text_conversion.h"

namespace korvane::cli {

namespace {

std::string PageName(std::uint8_t page) {
  return platform::IntToHex(page, 1);
}

std::string Duration(std::uint64_t ms) {
  // Rounded before it is split, so 59500 ms becomes 60 and reads "1 min 0 s", never "60 s".
  const std::uint64_t seconds = (ms + 500) / 1000;
  std::ostringstream text;
  if (seconds >= 60) {
    text << seconds / 60 << " min " << seconds % 60 << " s";
  } else {
    text << seconds << " s";
  }
  return text.str();
}

// Reading ticks measured before their average stands for the pace the adapter keeps.
constexpr std::uint64_t kTicksMeasured = 8;

}  // namespace

ProgressReport::ProgressReport(std::ostream& err, bool terminal, const char* what,
                               const std::vector<Cell>& cells)
    : err_(err),
      terminal_(terminal),
      what_(what),
      total_(cells.size()),
      last_tick_end_ms_(platform::Serial().TickCount()) {
  // The full count must stand before the first CellDone, which recognises a finished page by done
  // equal to wanted.
  for (const Cell cell : cells) {
    ++pages_[cell.page].wanted;
  }
}

ProgressReport::~ProgressReport() {
  Finish();
}

void ProgressReport::CellDone(Cell cell, bool read) {
  ++done_;
  PageCount& page = pages_[cell.page];
  // A cell that failed is done but not read, so a page with failures still finishes and shows the
  // shortfall.
  ++page.done;
  if (read) {
    ++page.read;
  }
  if (!terminal_ && page.done == page.wanted) {
    err_ << "page " << PageName(cell.page) << ": " << page.read << " of " << page.wanted << " cells read\n";
    err_.flush();
  }
}

void ProgressReport::CursorFound(Cell found, Cell going_to) {
  ClearLine();
  err_ << "the cursor stood at " << CellName(found) << "; going back to " << CellName(going_to) << "\n";
  err_.flush();
}

void ProgressReport::TickDone(const ReadingOutlook& outlook) {
  const std::uint32_t now = platform::Serial().TickCount();
  // A tick counts towards the pace only if the previous outlook said it would read; the first tick
  // is therefore never measured.
  if (next_tick_reads_) {
    reading_ms_ += static_cast<std::uint32_t>(now - last_tick_end_ms_);
    ++reading_ticks_;
  }
  last_tick_end_ms_ = now;
  next_tick_reads_ = !outlook.going_to;
  if (terminal_ && outlook.next) {
    ShowLine(outlook);
  }
}

std::optional<std::uint64_t> ProgressReport::TimeLeftMs(const ReadingOutlook& outlook) const {
  if (!outlook.goto_ms) {
    return std::nullopt;
  }
  // With 2000 ms of Go to, 100 ticks left and a pace of 50 ms this gives 7000 ms; once 8 ticks
  // have taken 480 ms, the average of 60 gives 8000.
  const std::uint64_t tick_ms =
      reading_ticks_ >= kTicksMeasured ? reading_ms_ / reading_ticks_ : outlook.pace_ms;
  return *outlook.goto_ms + outlook.reading_ticks * tick_ms;
}

void ProgressReport::ShowLine(const ReadingOutlook& outlook) {
  err_ << "\r" << what_ << ": ";
  if (done_ != 0 || !outlook.going_to) {
    err_ << done_ << " of " << total_ << " cells, ";
  }
  if (outlook.going_to) {
    err_ << "going to " << CellName(*outlook.next);
  } else {
    err_ << "page " << PageName(outlook.next->page);
  }
  if (const std::optional<std::uint64_t> left_ms = TimeLeftMs(outlook)) {
    err_ << ", about " << Duration(*left_ms) << " left";
  }
  // Erases to the end of the line, since the previous text may have been longer.
  err_ << "\x1b[K";
  err_.flush();
  line_shown_ = true;
}

void ProgressReport::ClearLine() {
  if (line_shown_) {
    err_ << "\r\x1b[K";
    line_shown_ = false;
  }
}

void ProgressReport::Finish() {
  ClearLine();
  err_.flush();
}

}  // namespace korvane::cli
