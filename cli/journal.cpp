#include "cli/journal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

#include "common/hex_number.h"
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
  std::string line = entry.time + "\t" + entry.device + "\t";
  if (!entry.node.empty()) {
    line += entry.node + "\t";
  }
  line += std::string(EventName(entry.event)) + "\t";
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
  // Seven fields in a line written before the device had two names, eight since.
  if ((fields.size() != 7 && fields.size() != 8) || (fields.size() == 8 && fields[2].empty())) {
    return std::nullopt;
  }
  JournalEntry entry;
  entry.time = fields[0];
  entry.device = fields[1];
  if (fields.size() == 8) {
    entry.node = fields[2];
    fields.erase(fields.begin() + 2);
  }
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
  const JournalEntry entry{
      LocalTimeWithOffset(), device_.stable, device_.node, event, cell, old_value, new_value};
  std::string error;
  if (!file_.Append(FormatJournalLine(entry) + "\n", error)) {
    throw JournalError("the journal " + path_ + " cannot be written: " + error);
  }
}

JournalContents ReadJournal(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::file_status status = std::filesystem::status(path, ignored);
  if (!std::filesystem::exists(status)) {
    return {};  // nothing changed yet
  }
  if (std::filesystem::is_directory(status)) {
    throw JournalError(path + " is a folder, not a journal file");
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw JournalError(path + " is not a file, so not a journal");
  }
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) {
    throw JournalError(path + ": cannot be read");
  }
  JournalContents contents;
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (auto entry = ParseJournalLine(line)) {
      contents.entries.push_back(*entry);
    } else {
      contents.unreadable_lines.push_back(number);
    }
  }
  return contents;
}

std::string DescribeUnreadableLines(const std::string& path, const std::vector<std::size_t>& lines) {
  std::string numbers;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    numbers += (i == 0 ? "" : i + 1 == lines.size() ? " and " : ", ") + std::to_string(lines[i]);
  }
  return lines.size() == 1
             ? "1 line of the journal " + path + " could not be read (line " + numbers + ") and is left out"
             : std::to_string(lines.size()) + " lines of the journal " + path + " could not be read (lines " +
                   numbers + ") and are left out";
}

std::string DeviceOfEntry(const JournalEntry& entry) {
  if (!entry.node.empty()) {
    return entry.device;
  }
  // An older line: "COM1 = /dev/serial/by-id/usb-X (/dev/ttyUSB0)", "COM1 = COM4", "/dev/ttyUSB0".
  std::string device = entry.device;
  if (const std::size_t item = device.find(" = "); item != std::string::npos) {
    device = device.substr(item + 3);
  }
  if (const std::size_t node = device.rfind(" ("); node != std::string::npos && device.back() == ')') {
    device = device.substr(0, node);
  }
  return device;
}

bool MadeOn(const UndoableChange& change, const platform::PortIdentity& device) {
  return change.device == device.stable || (change.named_by_node_only && change.device == device.node);
}

namespace {

// What the lines of one device have said so far about a change or an undo under way.
struct UnderWay {
  std::optional<JournalEntry> announced_change;  // a "change" line, until the line after it
  std::optional<UndoableChange> announced;       // an "undo" line, until the line after it
  std::optional<UndoableChange> reversing;       // the change it reverses, once that reversal has started
};

// Whether `entry` starts (or ends) the reversal of `undone`: it starts from the byte the change left.
bool Reverses(const JournalEntry& entry, const UndoableChange& undone) {
  return *entry.cell == undone.cell && undone.Left(*entry.old_value) &&
         (entry.event == JournalEvent::Failed || *entry.new_value == undone.old_value);
}

// The byte after `from` on the way to `toward`; nothing once there.
std::optional<std::uint8_t> OneStepOn(std::uint8_t from, std::uint8_t toward) {
  if (from == toward) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(from < toward ? from + 1 : from - 1);
}

}  // namespace

std::vector<UndoableChange> UndoableChanges(const std::vector<JournalEntry>& entries) {
  std::vector<UndoableChange> changes;
  std::map<std::string, UnderWay> under_way;  // by device: lines of programs on two devices may alternate
  // The latest change on `device` that `wanted` names: an undo line in today's form may name a change from
  // an older line, which names the device by its node.
  const auto find_latest = [&](const UndoableChange& wanted, const platform::PortIdentity& device) {
    return std::find_if(changes.rbegin(), changes.rend(), [&](const UndoableChange& change) {
      return MadeOn(change, device) && change.cell == wanted.cell && change.old_value == wanted.old_value &&
             change.new_value == wanted.new_value;
    });
  };
  // A "change" line that no line of its device ended: its program was killed (or the machine lost power)
  // during the change, so the cell may hold anything from the old byte to the byte asked for. An undo killed
  // that way leaves the change it reversed anywhere between where the undo started and that change's old
  // byte.
  const auto never_ended = [&](const JournalEntry& change_line,
                               const std::optional<UndoableChange>& reversing) {
    const std::string device = DeviceOfEntry(change_line);
    const platform::PortIdentity identity{device, change_line.node.empty() ? device : change_line.node};
    if (reversing) {
      if (const auto it = find_latest(*reversing, identity); it != changes.rend()) {
        it->new_value = *change_line.old_value;
        it->reach = OneStepOn(it->new_value, it->old_value) ? std::optional(it->old_value) : std::nullopt;
        if (it->new_value == it->old_value) {
          changes.erase(std::next(it).base());
        }
      }
    } else if (*change_line.old_value != *change_line.new_value) {
      changes.push_back(UndoableChange{device, change_line.node.empty(), *change_line.cell,
                                       *change_line.old_value, *change_line.old_value,
                                       *change_line.new_value});
    }
  };
  // Whether `entry` tells how the change of `change_line` ended.
  const auto ends = [](const JournalEntry& entry, const JournalEntry& change_line) {
    return (entry.event == JournalEvent::Changed || entry.event == JournalEvent::Failed) &&
           entry.cell == change_line.cell && entry.old_value == change_line.old_value;
  };
  for (const JournalEntry& entry : entries) {
    const std::string device = DeviceOfEntry(entry);
    const platform::PortIdentity identity{device, entry.node.empty() ? device : entry.node};
    UnderWay& undo = under_way[device];
    const std::optional<JournalEntry> announced_change = std::exchange(undo.announced_change, std::nullopt);
    const std::optional<UndoableChange> announced = std::exchange(undo.announced, std::nullopt);
    std::optional<UndoableChange> reversing = std::exchange(undo.reversing, std::nullopt);
    if (announced_change && !ends(entry, *announced_change)) {
      never_ended(*announced_change, reversing);
      reversing.reset();
    }
    if (!entry.cell || !entry.old_value || !entry.new_value) {
      continue;  // a store: it ends whatever was under way
    }
    UndoableChange change{device, entry.node.empty(), *entry.cell, *entry.old_value, *entry.new_value, {}};
    // The reversal an "undo" line announced, from its "change" line on (or at once, if that line is lost).
    std::optional<UndoableChange> reversed = reversing;
    if (!reversed && announced && entry.event != JournalEvent::Undo && Reverses(entry, *announced)) {
      reversed = announced;
    }
    switch (entry.event) {
      case JournalEvent::Undo:
        // The change as the list has it, with the byte one step further it may have left.
        if (const auto it = find_latest(change, identity); it != changes.rend()) {
          undo.announced = *it;
        } else {
          undo.announced = change;
        }
        break;
      case JournalEvent::Change:
        undo.announced_change = entry;
        undo.reversing = reversed;
        break;
      case JournalEvent::Changed:
        if (reversed) {
          if (const auto it = find_latest(*reversed, identity); it != changes.rend()) {
            changes.erase(std::next(it).base());
          }
        } else {
          changes.push_back(change);
        }
        break;
      case JournalEvent::Failed:
        if (reversed) {
          // The undo stopped halfway: the undone change now leaves the byte last read back, or the one after
          // it on the way back.
          if (const auto it = find_latest(*reversed, identity); it != changes.rend()) {
            it->new_value = change.new_value;
            it->reach = OneStepOn(it->new_value, it->old_value);
            if (it->new_value == it->old_value) {
              changes.erase(std::next(it).base());
            }
          }
        } else if (change.new_value != change.old_value) {
          // Where it was going: the byte its "change" line asked for, or else on past the byte read back.
          const bool asked_known = announced_change && announced_change->cell == entry.cell &&
                                   announced_change->old_value == entry.old_value;
          const std::uint8_t toward = asked_known                           ? *announced_change->new_value
                                      : change.new_value > change.old_value ? std::uint8_t{0xFF}
                                                                            : std::uint8_t{0x00};
          change.reach = OneStepOn(change.new_value, toward);
          changes.push_back(change);
        }
        break;
      default:
        break;
    }
  }
  for (const auto& [device, undo] : under_way) {
    if (undo.announced_change) {
      never_ended(*undo.announced_change, undo.reversing);
    }
  }
  return changes;
}

}  // namespace korvane::cli
