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
  const std::uint64_t seconds = (ms + 500) / 1000;
  std::ostringstream text;
  if (seconds >= 60) {
    text << seconds / 60 << " min " << seconds % 60 << " s";
  } else {
    text << seconds << " s";
  }
  return text.str();
}

}  // namespace

ProgressReport::ProgressReport(std::ostream& err, bool terminal, const char* what,
                               const std::vector<Cell>& cells)
    : err_(err),
      terminal_(terminal),
      what_(what),
      total_(cells.size()),
      started_ms_(platform::Serial().TickCount()) {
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
  ++page.done;
  if (read) {
    ++page.read;
  }
  if (terminal_) {
    ShowLine(cell);
  } else if (page.done == page.wanted) {
    err_ << "page " << PageName(cell.page) << ": " << page.read << " of " << page.wanted << " cells read\n";
    err_.flush();
  }
}

void ProgressReport::CursorFound(Cell found, Cell going_to) {
  ClearLine();
  err_ << "the cursor stood at " << CellName(found) << "; going back to " << CellName(going_to) << "\n";
  err_.flush();
}

void ProgressReport::ShowLine(Cell cell) {
  const std::uint32_t elapsed = platform::Serial().TickCount() - started_ms_;
  const std::uint64_t left_ms = std::uint64_t{elapsed} * (total_ - done_) / done_;
  err_ << "\r" << what_ << ": " << done_ << " of " << total_ << " cells, page " << PageName(cell.page)
       << ", about " << Duration(left_ms) << " left\x1b[K";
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
