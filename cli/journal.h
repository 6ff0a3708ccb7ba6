#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/cell.h"
#include "platform/console/durable_file.h"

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

// One line of the journal:
//   2026-12-15T16:20:01+01:00 <TAB> COM1 = /dev/ttyUSB0 <TAB> change <TAB> 2 <TAB> F0 <TAB> 5A <TAB> 5B
// A store has no cell, old or new byte: its last three fields are "-".
struct JournalEntry {
  std::string time;
  std::string device;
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

  // The device the lines name from now on ("COM1 = /dev/ttyUSB0").
  void SetDevice(std::string device) { device_ = std::move(device); }

  // Throws JournalError when the line cannot be written and flushed to the disk.
  void Record(JournalEvent event, std::optional<Cell> cell = std::nullopt,
              std::optional<std::uint8_t> old_value = std::nullopt,
              std::optional<std::uint8_t> new_value = std::nullopt);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string device_;
  platform::DurableAppendFile file_;
};

// Every journal line of the file at `path`, in order; lines that do not read as journal lines are skipped.
// Nothing when there is no file. Throws JournalError when it exists but cannot be read.
std::vector<JournalEntry> ReadJournal(const std::string& path);

// A completed change that can be undone: the cell, the byte it held before and the byte the change left.
struct UndoableChange {
  Cell cell;
  std::uint8_t old_value = 0;
  std::uint8_t new_value = 0;
};

// The completed changes not undone yet, oldest first. A change confirmed after an "undo" line reverses the
// change that line names, which then leaves the list; so each undo walks one step further back.
std::vector<UndoableChange> UndoableChanges(const std::vector<JournalEntry>& entries);

}  // namespace korvane::cli
