/*
 * Puts the outcomes of opening the link, reading cells and loading the journal into words and exit
 * statuses. A command calls OpenOrExplain before it reads, runs the reading at ReadingPace, then
 * hands the result to ReportReading. Messages go to console.err, which leaves console.out to the
 * results. Nothing is remembered between calls.
 */
#include "cli/command_support.h"

#include "cli/exit_status.h"
#include "engine/poll_tick.h"
#include "platform/console/interruption.h"

namespace korvane::cli {

namespace {
// A list of 8 is named whole; 9 cells give eight names "and 1 more".
constexpr std::size_t kCellsNamedInFull = 8;
}

std::uint32_t ReadingPace(const LinkOptions& link) {
  return link.pace_ms.value_or(PollIntervalMs);
}

bool OpenOrExplain(const LinkSession& session, Console& console) {
  if (session.Opened()) {
    return true;
  }
  console.err << "korvane-cli: " << session.Explanation() << "\n";
  return false;
}

int RefuseUnasked(const char* what, Console& console) {
  console.err << "korvane-cli: " << what
              << " needs a yes, and standard input is not a terminal to ask on: give --yes\n";
  return ExitUsage;
}

std::string ListCells(const std::vector<Cell>& cells) {
  std::string text;
  for (std::size_t i = 0; i < cells.size() && i < kCellsNamedInFull; ++i) {
    text += (i == 0 ? "" : ", ") + CellName(cells[i]);
  }
  // The subtraction is unsigned, so it relies on this test: 48 cells give 48 - 8 = "and 40 more".
  if (cells.size() > kCellsNamedInFull) {
    text += " and " + std::to_string(cells.size() - kCellsNamedInFull) + " more";
  }
  return text;
}

int ReportReading(const CellReading& reading, const LinkSession& session, Console& console) {
  // Taken before the switch because the three early stops share this ending; it is empty when no
  // cell was left out.
  const std::optional<Cell> first = reading.FirstNotRead();
  const std::string first_text = first ? "; the first not read is " + CellName(*first) : "";
  switch (reading.stop) {
    case TickStop::Interrupted:
      console.err << "korvane-cli: interrupted: " << reading.cells.Count() << " of "
                  << reading.cells.Count() + reading.not_read.size() << " cells read" << first_text << "\n";
      return ExitSignalBase + platform::InterruptionSignal();
    case TickStop::NoAnswer:
      console.err << "korvane-cli: no answer from the adapter on " << session.Device() << first_text << "\n";
      return ExitPort;
    case TickStop::Unplugged:
      console.err << "korvane-cli: the adapter on " << session.Device() << " was unplugged" << first_text
                  << "\n";
      return ExitPort;
    case TickStop::None:
      break;
  }
  // A stall adds a line of its own but sets no status: that comes from not_read below.
  if (reading.stalled && first) {
    console.err << "korvane-cli: the cursor did not reach " << CellName(*first) << "\n";
  }
  if (!reading.not_read.empty()) {
    console.err << "korvane-cli: " << reading.not_read.size()
                << (reading.not_read.size() == 1 ? " cell" : " cells")
                << " could not be read: " << ListCells(reading.not_read) << "\n";
    return ExitNotRead;
  }
  return ExitOk;
}

std::optional<JournalContents> ReadJournalOrExplain(const std::string& option, std::string& path,
                                                    Console& console) {
  // Set before the try, so the caller can name the file even after a failure. Only JournalError is
  // turned into a message; other exceptions pass through.
  path = option.empty() ? DefaultJournalPath() : option;
  JournalContents contents;
  try {
    contents = ReadJournal(path);
  } catch (const JournalError& error) {
    console.err << "korvane-cli: " << error.what() << "\n";
    return std::nullopt;
  }
  return contents;
}

}  // namespace korvane::cli
