#include "cli/journal.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/hex_number.h"
#include "platform/text/text_conversion.h"

namespace korvane::cli {

namespace {

constexpr std::array<std::pair<JournalEvent, const char*>, 7> kEventNames{{
    {JournalEvent::Change, "change"},
    {JournalEvent::Changed, "changed"},
    {JournalEvent::Failed, "failed"},
    {JournalEvent::Store, "store"},
    {JournalEvent::Stored, "stored"},
    {JournalEvent::NotConfirmed, "not-confirmed"},
    {JournalEvent::Undo, "undo"},
}};
constexpr const char* kNone = "-";

std::string Field(std::optional<std::uint8_t> value) {
  return value ? platform::IntToHex(*value, 2) : kNone;
}

std::optional<std::uint8_t> ByteField(const std::string& text, bool& ok) {
  if (text == kNone) {
    return std::nullopt;
  }
  const std::optional<unsigned> value = ParseHexNumber(text);
  if (!value || *value > 0xFF || text.find('$') != std::string::npos) {
    ok = false;
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(*value);
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned shifted_month = month > 2 ? month - 3 : month + 9;  // March is 0
  const unsigned day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<long long>(day_of_era) - 719468;
}

}  // namespace

const char* EventName(JournalEvent event) {
  for (const auto& [known, name] : kEventNames) {
    if (known == event) {
      return name;
    }
  }
  return "?";
}

std::string FormatJournalLine(const JournalEntry& entry) {
  std::string line = entry.time + "\t" + entry.device + "\t" + EventName(entry.event) + "\t";
  line += entry.cell
              ? platform::IntToHex(entry.cell->page, 1) + "\t" + platform::IntToHex(entry.cell->address, 2)
              : std::string(kNone) + "\t" + kNone;
  line += "\t" + Field(entry.old_value) + "\t" + Field(entry.new_value);
  return line;
}

std::optional<JournalEntry> ParseJournalLine(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream stream(line);
  for (std::string field; std::getline(stream, field, '\t');) {
    fields.push_back(field);
  }
  if (fields.size() != 7) {
    return std::nullopt;
  }
  JournalEntry entry;
  entry.time = fields[0];
  entry.device = fields[1];
  bool known = false;
  for (const auto& [event, name] : kEventNames) {
    if (fields[2] == name) {
      entry.event = event;
      known = true;
    }
  }
  bool ok = known;
  if (fields[3] != kNone || fields[4] != kNone) {
    const std::optional<unsigned> page = ParseHexNumber(fields[3]);
    const std::optional<unsigned> address = ParseHexNumber(fields[4]);
    if (!page || !address || *page > HighestPage || *address > 0xFF) {
      return std::nullopt;
    }
    entry.cell = Cell{static_cast<std::uint8_t>(*page), static_cast<std::uint8_t>(*address)};
  }
  entry.old_value = ByteField(fields[5], ok);
  entry.new_value = ByteField(fields[6], ok);
  if (!ok) {
    return std::nullopt;
  }
  return entry;
}

std::string LocalTimeWithOffset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // The offset is the local clock read as if it were UTC, less the real time: portable, unlike %z.
  const long long local_seconds =
      DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                    static_cast<unsigned>(local.tm_mday)) *
          86400 +
      local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
  const long long offset_minutes = (local_seconds - static_cast<long long>(now)) / 60;
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  char zone[40];
  const long long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  std::snprintf(zone, sizeof zone, "%c%02lld:%02lld", offset_minutes < 0 ? '-' : '+', magnitude / 60,
                magnitude % 60);
  return std::string(text) + zone;
}

std::string DefaultJournalPath() {
  const std::string folder = platform::UserStateFolder();
  if (folder.empty()) {
    return {};
  }
  const char separator = platform::PathSeparator();
  return folder + separator + (separator == '/' ? "korvane" : "Korvane") + separator + "journal.tsv";
}

Journal::Journal(const std::string& path) : path_(path) {
  if (path.empty()) {
    throw JournalError("no place for the journal: set XDG_STATE_HOME or HOME, or give --journal FILE");
  }
  std::string error;
  if (!file_.Open(path, error)) {
    throw JournalError("the journal cannot be written: " + error);
  }
}

void Journal::Record(JournalEvent event, std::optional<Cell> cell, std::optional<std::uint8_t> old_value,
                     std::optional<std::uint8_t> new_value) {
  const JournalEntry entry{LocalTimeWithOffset(), device_, event, cell, old_value, new_value};
  std::string error;
  if (!file_.Append(FormatJournalLine(entry) + "\n", error)) {
    throw JournalError("the journal " + path_ + " cannot be written: " + error);
  }
}

std::vector<JournalEntry> ReadJournal(const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) {
    return {};  // nothing changed yet
  }
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) {
    throw JournalError(path + ": cannot be read");
  }
  std::vector<JournalEntry> entries;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (auto entry = ParseJournalLine(line)) {
      entries.push_back(*entry);
    }
  }
  return entries;
}

std::vector<UndoableChange> UndoableChanges(const std::vector<JournalEntry>& entries) {
  std::vector<UndoableChange> changes;
  // The change an "undo" line named, until the change that follows it ends. A flag beside a plain value
  // rather than an optional: GCC 12 at -O2 takes the optional's members for uninitialised.
  bool undoing = false;
  UndoableChange undone{};
  for (const JournalEntry& entry : entries) {
    if (!entry.cell || !entry.old_value || !entry.new_value) {
      continue;
    }
    const UndoableChange change{*entry.cell, *entry.old_value, *entry.new_value};
    switch (entry.event) {
      case JournalEvent::Undo:
        undoing = true;
        undone = change;
        break;
      case JournalEvent::Changed:
        if (undoing && undone.cell == change.cell) {
          // The reversal of an earlier change: that change is undone, and the reversal is not itself offered.
          for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            if (it->cell == undone.cell && it->old_value == undone.old_value &&
                it->new_value == undone.new_value) {
              changes.erase(std::next(it).base());
              break;
            }
          }
        } else {
          changes.push_back(change);
        }
        undoing = false;
        break;
      case JournalEvent::Failed:
        undoing = false;
        break;
      default:
        break;
    }
  }
  return changes;
}

}  // namespace korvane::cli
