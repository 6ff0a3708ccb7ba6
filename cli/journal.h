#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/cell.h"
#include "platform/console/durable_file.h"
#include "platform/serial/port_identity.h"

namespace korvane::cli {

// What a journal line records.
enum class JournalEvent {
  Change,        // a change is about to start: the cell, its old byte and the byte asked for
  Changed,       // the change was confirmed by the read-backs
  Failed,        // the change ended without that: `new_value` is the byte last read back
  Store,         // the store frame is about to go out
  Stored,        // the adapter acknowledged it
  NotConfirmed,  // it did not
  Undo,          // the change that follows reverses the change this line names (its old and new bytes)
};

// One line of the journal: the time, the device by a name that stays the same when it is plugged in again
// (its /dev/serial/by-id link where it has one, the COM name on Windows), the device node it was reached
// through, the event, page, address, old and new byte:
//   2026-12-15T16:20:01+01:00 <TAB> /dev/serial/by-id/usb-X-port0 <TAB> /dev/ttyUSB0 <TAB> change <TAB> 2
//   <TAB> F0 <TAB> 5A <TAB> 5B
// Journals written before the device had two names have no node field, and their device field is how a
// message named the device ("COM1 = /dev/serial/by-id/usb-X-port0 (/dev/ttyUSB0)", "/dev/pts/3"); such
// lines are read with an empty `node` and written back as they were. A store has no cell, old or new byte:
// its last four fields are "-".
struct JournalEntry {
  std::string time;
  std::string device;
  std::string node;
  JournalEvent event = JournalEvent::Change;
  std::optional<Cell> cell;
  std::optional<std::uint8_t> old_value;
  std::optional<std::uint8_t> new_value;

  bool operator==(const JournalEntry&) const = default;
};

const char* EventName(JournalEvent event);
std::string FormatJournalLine(const JournalEntry& entry);
// Nothing for a line that is not a journal line (a torn last line after a crash, say).
std::optional<JournalEntry> ParseJournalLine(const std::string& line);

// The time as the journal writes it: ISO 8601, local time with its offset from UTC ("+01:00").
std::string LocalTimeWithOffset();

// Where the journal lives unless --journal names another file: <state folder>/korvane/journal.tsv on Linux,
// <state folder>\Korvane\journal.tsv on Windows. Empty when the system names no state folder.
std::string DefaultJournalPath();

class JournalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The journal a command writes to: opened before anything is sent, so that a journal that cannot be
// written stops the command before it changes anything; every line is on the disk when Record() returns.
class Journal {
 public:
  // Throws JournalError, saying why, when the file cannot be opened for writing.
  explicit Journal(const std::string& path);

  // The device the lines name from now on: its stable name and its node.
  void SetDevice(const platform::PortIdentity& device) { device_ = device; }

  // Throws JournalError when the line cannot be written and flushed to the disk.
  void Record(JournalEvent event, std::optional<Cell> cell = std::nullopt,
              std::optional<std::uint8_t> old_value = std::nullopt,
              std::optional<std::uint8_t> new_value = std::nullopt);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  platform::PortIdentity device_;
  platform::DurableAppendFile file_;
};

// What a journal file holds: its journal lines in order, and the numbers (from 1) of the lines that do not
// read as journal lines (a line torn by a crash, say), which are left out.
struct JournalContents {
  std::vector<JournalEntry> entries;
  std::vector<std::size_t> unreadable_lines;
};

// Nothing when there is no file. Throws JournalError when it exists but cannot be read, or is a folder or
// anything else but a file.
JournalContents ReadJournal(const std::string& path);

// "3 lines of the journal x.tsv could not be read (lines 4, 9 and 12) and are left out", for standard error.
std::string DescribeUnreadableLines(const std::string& path, const std::vector<std::size_t>& lines);

// The device a journal line names, as a name that can be compared with the device in use: the stable name
// of a line in today's form; for an older line, its device field without the port item ("COM1 = ") and
// without the node in brackets.
std::string DeviceOfEntry(const JournalEntry& entry);

// A change that can be undone: the device it was made on (DeviceOfEntry), the cell, the byte it held before
// and the byte the change left: for a change that stopped halfway, the byte last read back.
struct UndoableChange {
  std::string device;
  bool named_by_node_only = false;  // from an older line, which may name the device only by its node
  Cell cell;
  std::uint8_t old_value = 0;
  std::uint8_t new_value = 0;
  // For a change that did not end confirmed, the other end of the bytes the cell may hold: from `new_value`
  // to `reach`, both included. A change stopped halfway reaches one step on from the byte last read back (the
  // step sent after that read-back may have arrived); one whose program was killed before it could say how
  // it ended may hold anything from its old byte to the byte it asked for. Nothing for a confirmed change.
  std::optional<std::uint8_t> reach;

  // Whether the cell holding `byte` is as this change left it.
  bool Left(std::uint8_t byte) const {
    return byte == new_value ||
           (reach && byte >= std::min(new_value, *reach) && byte <= std::max(new_value, *reach));
  }

  bool operator==(const UndoableChange&) const = default;
};

// Whether `change` was made on `device`: the same stable name; a change from an older line also when it
// names the device's node.
bool MadeOn(const UndoableChange& change, const platform::PortIdentity& device);

// The changes not undone yet, oldest first, on every device. A change confirmed ("changed") counts, and so
// does one that stopped halfway ("failed") having moved the byte: it left the byte last read back, or one
// step further. An
// "undo" line names the change that the change right after it (on the same device) reverses: confirmed, the
// undone change leaves the list, so each undo walks one step further back; stopped halfway, the undone change
// stays where it was in the list, now from the byte last read back, so the next undo of it finishes the
// reversal. An "undo" line not followed by its reversal (the undo stopped before it changed anything) undoes
// nothing and has no bearing on later lines.
std::vector<UndoableChange> UndoableChanges(const std::vector<JournalEntry>& entries);

}  // namespace korvane::cli
