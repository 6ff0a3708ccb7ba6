/*
 * Carries out planned byte changes one cell at a time, journals them and turns the outcome into an
 * exit status. The ChangeSession constructor opens things in a fixed order and leaves a failing
 * status at the first step that does not succeed; status() has to be looked at before anything
 * else, because the journal or the link may then not exist. ChangeAndStore runs ApplyChanges and
 * goes on to FinishWithStore only after ExitOk. Changed and already held cells are told on
 * console.out, everything else on console.err.
 */
#include "cli/change_run.h"

#include "cli/cell_change.h"
#include "cli/command_support.h"
#include "cli/exit_status.h"
#include "cli/yes_no_question.h"
#include "engine/data_adjustment.h"
#include "engine/store.h"
#include "link/protocol.h"
#include "platform/console/interruption.h"
#include "platform/text/text_conversion.h"

namespace korvane::cli {

namespace {

// Both parts are left out when the change ended before their byte was known, so the text may be
// the bare cell name. With old byte 58, last read 5A and 5B asked for: "2:F0 last read back as $5A
// (was $58, $5B asked for)".
std::string Left(Cell cell, const ChangeResult& result, std::uint8_t asked) {
  std::string text = CellName(cell);
  if (result.last_read) {
    text += " last read back as " + ByteToText(*result.last_read);
  }
  if (result.old_value) {
    text += " (was " + ByteToText(*result.old_value) + ", " + ByteToText(asked) + " asked for)";
  }
  return text;
}

// Why the change stopped, on standard error, and the exit status that says it.
int ReportStop(const PlannedChange& change, const ChangeResult& result, const LinkSession& session,
               Console& console) {
  switch (result.end) {
    // ApplyChanges handles these two ends before it calls here; they are listed so that the switch
    // names them too.
    case ChangeEnd::Changed:
    case ChangeEnd::AlreadyHeld:
      return ExitOk;
    case ChangeEnd::NotReached:
      console.err << "korvane-cli: " << CellName(change.cell)
                  << " could not be reached or read; nothing was sent to change it\n";
      return ExitNotRead;
    case ChangeEnd::PositionMismatch:
      console.err << "korvane-cli: " << CellName(change.cell) << ": " << PositionMismatchMessage << "\n";
      return ExitMismatch;
    case ChangeEnd::NoAnswer:
      console.err << "korvane-cli: no answer from the adapter on " << session.Device() << "; "
                  << Left(change.cell, result, change.value) << "\n";
      return ExitPort;
    case ChangeEnd::Unplugged:
      console.err << "korvane-cli: the adapter on " << session.Device() << " was unplugged; "
                  << Left(change.cell, result, change.value) << "\n";
      return ExitPort;
    case ChangeEnd::Interrupted:
      console.err << "korvane-cli: interrupted: " << Left(change.cell, result, change.value) << "\n";
      // The base plus the signal number, so Ctrl-C (signal 2) gives the 130 that the help's footer
      // names.
      return ExitSignalBase + platform::InterruptionSignal();
  }
  // Reached only by an end without a case above; it must not pass for success, or a store could
  // follow.
  return ExitNotRead;
}

}  // namespace

ChangesMade ApplyChanges(const std::vector<PlannedChange>& changes, Journal& journal, TickRunner& ticks,
                         const LinkSession& session, Console& console) {
  std::vector<Cell> done;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const PlannedChange& change = changes[i];
    // The undo line goes in before the cell is touched: if the journal throws here, this change
    // has not begun.
    if (change.undoes) {
      journal.Record(JournalEvent::Undo, change.undoes->cell, change.undoes->old_value,
                     change.undoes->new_value);
    }
    const ChangeResult result = ChangeCell(change.cell, change.value, ticks, journal);
    if (result.end == ChangeEnd::AlreadyHeld) {
      console.out << CellName(change.cell) << " already " << ByteToText(change.value) << ", nothing to do\n";
      // Flushed per cell, so that a result is visible while later cells are still being worked on
      // and comes before any message on standard error.
      console.out.flush();
      continue;
    }
    if (result.end == ChangeEnd::Changed) {
      // Relies on ChangeCell having filled old_value whenever the end is Changed.
      console.out << CellName(change.cell) << " " << ByteToText(*result.old_value) << " -> "
                  << ByteToText(change.value) << " ok\n";
      console.out.flush();
      done.push_back(change.cell);
      continue;
    }
    const int status = ReportStop(change, result, session, console);
    if (changes.size() > 1) {
      std::vector<Cell> left;
      // Starts at i, not i + 1, so the cell that stopped the run is named as not changed. If the
      // second of three changes stops, the first is listed as changed and the other two as not
      // changed; a cell that already held its byte before the stop is in neither list.
      for (std::size_t j = i; j < changes.size(); ++j) {
        left.push_back(changes[j].cell);
      }
      console.err << "korvane-cli: changed: " << (done.empty() ? "none" : ListCells(done))
                  << "; not changed: " << ListCells(left) << "\n";
    }
    return {status, done.size()};
  }
  return {ExitOk, done.size()};
}

int FinishWithStore(bool store, bool yes, Journal& journal, Console& console) {
  if (!store) {
    console.err
        << "korvane-cli: not stored: the changes are in the device's working memory only; --store keeps "
           "them in EEPROM\n";
    return ExitOk;
  }
  const Answer answer = Confirm("Store the device's data in EEPROM? [y/N]", yes, console);
  if (answer == Answer::Interrupted) {
    return ReportInterruptedQuestion(StoreCancelled, console);
  }
  // Declining is no failure: the changes themselves were made, so the status stays ExitOk.
  if (answer != Answer::Yes) {
    console.err << "korvane-cli: " << StoreCancelled << "\n";
    return ExitOk;
  }
  // Journalled before the frame is sent, so a journal that throws prevents the store; the line
  // after it records how the store ended.
  journal.Record(JournalEvent::Store);
  const bool acknowledged = StoreDeviceData();
  journal.Record(acknowledged ? JournalEvent::Stored : JournalEvent::NotConfirmed);
  console.err << "korvane-cli: " << (acknowledged ? StoreAcknowledged : StoreNotAcknowledged) << "\n";
  return acknowledged ? ExitOk : ExitNotStored;
}

// Keeps references to `change` and `console`, so both must outlive the session; `link` is needed
// only during construction.
ChangeSession::ChangeSession(const LinkOptions& link, const ChangeOptions& change, const char* asking,
                             bool journalled, Console& console)
    : change_(change), console_(console) {
  if (asking != nullptr && !CanConfirm(change.yes, console)) {
    status_ = RefuseUnasked(asking, console);
    return;
  }
  if (journalled) {
    try {
      journal_ = std::make_unique<Journal>(change.journal.empty() ? DefaultJournalPath() : change.journal);
    } catch (const JournalError& error) {
      console.err << "korvane-cli: " << error.what() << "; nothing was sent\n";
      status_ = ExitPort;
      return;
    }
  }
  // The link object exists from here on even if opening fails, whereas after an earlier return
  // link() would have nothing to refer to.
  link_.emplace(link.port);
  if (!OpenOrExplain(*link_, console)) {
    status_ = ExitPort;
    return;
  }
  if (journal_) {
    journal_->SetDevice(link_->Identity());
  }
}

int ChangeSession::ChangeAndStore(const std::vector<PlannedChange>& changes) {
  try {
    const ChangesMade made = ApplyChanges(changes, *journal_, ticks_, *link_, console_);
    if (made.status != ExitOk) {
      return made.status;  // never a store after a change that did not complete
    }
    // With --store the run goes on even when no cell changed, since a store covers the device's
    // data as a whole. Setting 2:F0=5B once without --store and again with it changes nothing the
    // second time, yet still asks to store.
    if (made.changed == 0 && !change_.store) {
      console_.err << "korvane-cli: every cell held its byte already; nothing was changed\n";
      return ExitOk;
    }
    return FinishWithStore(change_.store, change_.yes, *journal_, console_);
  } catch (const JournalError& error) {
    console_.err << "korvane-cli: " << error.what() << "; stopped\n";
    return ExitPort;
  }
}

int ChangeSession::AskThenChangeAndStore(const std::string& question, const char* nothing_done,
                                         const std::vector<PlannedChange>& changes) {
  // The same --yes answers this question and the later one about the store.
  const Answer answer = Confirm(question, change_.yes, console_);
  if (answer == Answer::Interrupted) {
    return ReportInterruptedQuestion(nothing_done, console_);
  }
  if (answer != Answer::Yes) {
    console_.err << "korvane-cli: " << nothing_done << "\n";
    return ExitOk;
  }
  return ChangeAndStore(changes);
}

}  // namespace korvane::cli
