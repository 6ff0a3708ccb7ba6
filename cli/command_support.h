#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cell_reading.h"
#include "cli/commands.h"
#include "cli/journal.h"
#include "cli/link_session.h"

namespace korvane::cli {

// The milliseconds per reading tick the options ask for.
std::uint32_t ReadingPace(const LinkOptions& link);

// Opens the link; on failure says why on standard error, as the window's status tool tip does, and
// returns false.
bool OpenOrExplain(const LinkSession& session, Console& console);

// Says why a question cannot be asked (standard input is not a terminal and --yes was not given).
int RefuseUnasked(const char* what, Console& console);

// "2:13, 2:14, 2:15 and 40 more": cell names for a message, the first few of a long list.
std::string ListCells(const std::vector<Cell>& cells);

// Says on standard error why a reading ended early or left cells out, and returns the exit status that
// tells it: 128 + the signal when interrupted, ExitPort for a silent adapter, ExitNotRead for cells left
// out, ExitOk when everything was read.
int ReportReading(const CellReading& reading, const LinkSession& session, Console& console);

// The journal at `option` (the default place when empty), as `journal` and `undo` read it; nothing, with
// the reason on standard error, when it cannot be read. `path` is set to the journal's path either way.
std::optional<JournalContents> ReadJournalOrExplain(const std::string& option, std::string& path,
                                                    Console& console);

}  // namespace korvane::cli
