// korvane-cli read: each cell with the window's Go to, then read as a dump reads it.
#include "cli/command_support.h"
#include "cli/exit_status.h"
#include "link/protocol.h"
#include "platform/text/text_conversion.h"

namespace korvane::cli {

int ReadCommand(const LinkOptions& link, const std::vector<Cell>& cells, Console& console) {
  const LinkSession session(link.port);
  if (!OpenOrExplain(session, console)) {
    return ExitPort;
  }
  TickRunner ticks;
  int status = ExitOk;
  // In the order given: a person asking for 3:10 before 2:F0 reads them in that order.
  for (const Cell cell : cells) {
    const CellReading reading = ReadCells({cell}, ReadingPace(link), ticks);
    if (const std::optional<std::uint8_t> value = reading.cells.Get(cell)) {
      console.out << CellName(cell) << " " << ByteToText(*value) << "\n";
      console.out.flush();
      continue;
    }
    const int reported = ReportReading(reading, session, console);
    if (reading.stop != TickStop::None) {
      return reported;
    }
    status = reported;
  }
  return status;
}

}  // namespace korvane::cli
