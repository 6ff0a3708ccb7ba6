/*
 * Binds the options that several commands share to fields of the caller's structs, and builds the
 * checks that refuse bad values in whole sentences. The parser writes through these references
 * later, so the structs must live until parsing is over. Each check follows the CLI11 convention:
 * an empty string accepts the text, anything else is the refusal.
 */
#include "cli/command_options.h"

#include <charconv>
#include <limits>
#include <utility>

#include "cli/cell_text.h"

namespace korvane::cli {

namespace {

// Both ends are allowed. The help text below spells out the 60 on its own, so the two have to
// change together.
constexpr std::uint32_t kFastestPaceMs = 60;
constexpr std::uint32_t kSlowestPaceMs = 60000;

const char* const kPortHelp =
    "COM1 (the default) or COM2, chosen as the window's port items are (KORVANE_COM1/KORVANE_COM2, then the "
    "USB serial adapters the system lists), or a device: /dev/ttyUSB0, /dev/serial/by-id/... on Linux, COM7 "
    "on Windows";
const char* const kPaceHelp =
    "milliseconds per reading step, 60 at least (default 280, the window's tick); a faster pace is for "
    "adapters known to keep up. Moving the cursor with the Go to always keeps 280";

}  // namespace

void AddLinkOptions(CLI::App& command, LinkOptions& link, bool pace) {
  // The default shown in --help is captured at this moment, so link.port must hold it before this
  // call.
  command.add_option("--port", link.port, kPortHelp)->capture_default_str();
  // Without `pace` the option is not registered: --pace is then refused as unknown and
  // link.pace_ms keeps its value.
  if (pace) {
    command.add_option("--pace", link.pace_ms, kPaceHelp)
        ->check(WholeNumber("--pace", kFastestPaceMs, kSlowestPaceMs, "milliseconds"));
  }
}

void AddChangeOptions(CLI::App& command, ChangeOptions& change, bool store) {
  command.add_option("--journal", change.journal,
                     "the journal file (default: $XDG_STATE_HOME/korvane/journal.tsv on Linux, "
                     "%LOCALAPPDATA%\\Korvane\\journal.tsv on Windows)");
  if (store) {
    command.add_flag("--store", change.store,
                     "after the last change, store the device's data in EEPROM (asks first); without it the "
                     "changes stay in the device's working memory");
  }
  command.add_flag("-y,--yes", change.yes,
                   "answer yes to every question (needed when standard input is no terminal)");
}

// Keeps the verdict of `check` but replaces its message with that of `explain`.
CLI::Validator Explained(CLI::Validator check, std::function<std::string(const std::string&)> explain,
                         const std::string& shown_in_help) {
  return CLI::Validator(
      [check = std::move(check), explain = std::move(explain)](std::string& text) {
        // Copied first because a validator may rewrite the text it is given, and the explanation
        // should quote what was typed.
        const std::string given = text;
        return check(text).empty() ? std::string() : explain(given);
      },
      shown_in_help);
}

namespace {

// A whole number from `least` to `most`; the refusal says `name` must be "a whole number of <unit><range>".
CLI::Validator NumberIn(const std::string& name, std::uint64_t least, std::uint64_t most,
                        const std::string& unit, const std::string& range, const std::string& shown_in_help) {
  // Captures by copy, since the validator is used after this function has returned.
  return CLI::Validator(
      [=](const std::string& text) {
        std::uint64_t number = 0;
        const char* const end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, number);
        // The whole text must be digits: "60ms" stops at the "m", "-5" does not parse as unsigned,
        // and a number too large for 64 bits sets `error`. Leading zeros pass, so "060" is 60.
        if (!text.empty() && error == std::errc() && stop == end && number >= least && number <= most) {
          return std::string();
        }
        return name + " must be a whole number of " + unit + range + ", not " +
               (text.empty() ? "nothing" : text);
      },
      shown_in_help);
}

}  // namespace

CLI::Validator WholeNumber(const std::string& name, std::uint64_t least, std::uint64_t most,
                           const std::string& unit) {
  const std::string range = std::to_string(least) + " to " + std::to_string(most);
  // For --pace the refusal reads "--pace must be a whole number of milliseconds from 60 to 60000,
  // not 5".
  return NumberIn(name, least, most, unit, " from " + range, range);
}

CLI::Validator WholeNumberFrom(const std::string& name, std::uint64_t least, const std::string& unit) {
  const std::string range = std::to_string(least) + " or more";
  // The upper limit is that of size_t, so an accepted number fits one even where it is narrower
  // than 64 bits.
  return NumberIn(name, least, std::numeric_limits<std::size_t>::max(), unit, ", " + range, range);
}

// Only judges the text and drops the parsed cell; the option keeps the string as typed, to be
// parsed again where it is used.
CLI::Validator CellText() {
  return CLI::Validator(
      [](const std::string& text) {
        return ParseCell(text)
                   ? std::string()
                   : "not a cell: " + text + " (" + CellLimitsText() + "; write page:address, e.g. 2:F0)";
      },
      "P:AA");
}

// Refuses "2:F0" for lack of "=", and "2:F0=100" because hexadecimal 100 does not fit a byte.
CLI::Validator CellValueText() {
  return CLI::Validator(
      [](const std::string& text) {
        return ParseCellValue(text) ? std::string()
                                    : "not a change: " + text + " (" + CellLimitsText() +
                                          ", values 00-FF; write page:address=value, e.g. 2:F0=5B)";
      },
      "P:AA=VV");
}

}  // namespace korvane::cli
