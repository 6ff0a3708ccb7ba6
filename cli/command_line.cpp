#include "cli/command_line.h"

#include <algorithm>
#include <cstdio>

#include "cli/exit_status.h"
#include "cli/page_list.h"
#include "common/hex_number.h"
#include "platform/console/interruption.h"
#include "platform/console/terminal.h"

namespace korvane::cli {
namespace {

constexpr std::uint32_t kFastestPaceMs = 60;

const char* const kPortHelp =
    "COM1 (the default) or COM2, chosen as the window's port items are (KORVANE_COM1/KORVANE_COM2, then the "
    "USB serial adapters the system lists), or a device: /dev/ttyUSB0, /dev/serial/by-id/... on Linux, COM7 "
    "on Windows";
const char* const kPaceHelp =
    "milliseconds per reading step, 60 at least (default 280, the window's tick); a faster pace is for "
    "adapters known to keep up. Moving the cursor with the Go to always keeps 280";

void AddLinkOptions(CLI::App& command, LinkOptions& link, bool pace) {
  command.add_option("--port", link.port, kPortHelp)->capture_default_str();
  if (pace) {
    command.add_option("--pace", link.pace_ms, kPaceHelp)->check(CLI::Range(kFastestPaceMs, 60000u));
  }
}

// "2:F0=5B" (the value hexadecimal, with or without "$"): the cell and the byte it is to hold.
std::optional<std::pair<Cell, std::uint8_t>> ParseCellValue(const std::string& text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) {
    return std::nullopt;
  }
  const auto cell = ParseCell(text.substr(0, equals));
  const auto value = ParseHexNumber(text.substr(equals + 1));
  if (!cell || !value || *value > 0xFF) {
    return std::nullopt;
  }
  return std::make_pair(*cell, static_cast<std::uint8_t>(*value));
}

CLI::Validator CellValueValidator() {
  return CLI::Validator(
      [](const std::string& text) {
        return ParseCellValue(text) ? std::string()
                                    : "not a change: " + text + " (write page:address=value, e.g. 2:F0=5B)";
      },
      "P:AA=VV");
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

CLI::Validator CellValidator() {
  return CLI::Validator(
      [](const std::string& text) {
        return ParseCell(text) ? std::string() : "not a cell: " + text + " (write page:address, e.g. 2:F0)";
      },
      "P:AA");
}

// The dump's pages and format from the option texts; ExitUsage, with the reason on standard error, when they
// do not make a dump.
int PrepareDump(const std::string& pages_text, const std::string& format_text, DumpOptions& dump,
                Console& console) {
  std::string error;
  const auto pages = ParsePageList(pages_text, error);
  if (!pages) {
    console.err << "korvane-cli: --pages: " << error << "\n";
    return ExitUsage;
  }
  dump.pages = *pages;
  if (!format_text.empty()) {
    dump.format = format_text == "bin"     ? FileFormat::Bin
                  : format_text == "table" ? FileFormat::Table
                                           : FileFormat::Hex;
  }
  if ((dump.output.empty() || dump.output == "-") && dump.format == FileFormat::Bin) {
    if (platform::IsTerminal(stdout)) {
      console.err
          << "korvane-cli: a binary dump is not for a terminal; give -o FILE or redirect the output\n";
      return ExitUsage;
    }
    platform::UseBinaryMode(stdout);
  }
  return ExitOk;
}

}  // namespace

CommandLine::CommandLine(Console& console)
    : console_(console),
      app_(
          "korvane-cli: back up, compare, verify, change and restore the device's memory through the "
          "interface "
          "adapter.\nread, dump and verify send only the start command, cursor steps and queries: never a "
          "data "
          "command, never a store. set, restore and undo journal every change; nothing is stored in EEPROM "
          "without "
          "--store and a yes.") {
  app_.set_version_flag("--version", std::string("korvane-cli ") + KORVANE_VERSION);
  app_.require_subcommand(1);
  app_.footer(
      "Exit status: 0 done (equal), 1 different (for undo: changed since), 2 usage or file error, or no "
      "--yes without a terminal, 3 port not opened, no answer or journal not writable, 4 cells not read or "
      "reached, 5 cursor at another cell during a change, 6 store not confirmed, 130 interrupted (Ctrl-C).");

  CLI::App* read = app_.add_subcommand("read",
                                       "Read single cells (hexadecimal page:address, e.g. 2:F0), each "
                                       "after the window's Go to, and print them as \"2:F0 $5A\"");
  read->add_option("cells", cell_texts_, "the cells, e.g. 2:F0 $3:$10")->required()->check(CellValidator());
  AddLinkOptions(*read, link_, true);

  CLI::App* dump_command = app_.add_subcommand(
      "dump",
      "Read every address of the pages chosen and keep it in a file (Intel HEX unless --format says "
      "otherwise) or show it as a table");
  dump_command->add_option("--pages", pages_text_, "pages, e.g. 2 or 2,3 or 0-F")->capture_default_str();
  dump_command->add_option("-o,--output", dump_.output,
                           "the file to write (- for standard output); standard output without it");
  dump_command
      ->add_option("--format", format_text_,
                   "hex (Intel HEX, the default for a file), bin (4096 bytes, all pages only) or table (the "
                   "default on standard output)")
      ->check(CLI::IsMember({"hex", "bin", "table"}));
  AddLinkOptions(*dump_command, link_, true);

  CLI::App* compare = app_.add_subcommand(
      "compare",
      "Compare two dumps (Intel HEX or 4096-byte binary); no device is used. Prints \"2:F0 $5A -> $5B\" "
      "for each cell that differs");
  compare->add_option("A", left_, "the first dump")->required();
  compare->add_option("B", right_, "the second dump")->required();

  CLI::App* verify = app_.add_subcommand(
      "verify",
      "Read the cells a dump holds from the device and print each that differs, as \"2:F0 $5A -> $5B\" "
      "(the file's byte, then the device's)");
  verify->add_option("FILE", verify_file_, "the dump to verify against")->required();
  AddLinkOptions(*verify, link_, true);

  CLI::App* set = app_.add_subcommand(
      "set",
      "Change single cells (page:address=value, hexadecimal, e.g. 2:F0=5B) as the window's Go to and "
      "Change Data do, in page and address order, each journalled; prints \"2:F0 $5A -> $5B ok\"");
  set->add_option("changes", change_texts_, "the changes, e.g. 2:F0=5B 2:F1=$00")
      ->required()
      ->check(CellValueValidator());
  AddLinkOptions(*set, link_, false);
  AddChangeOptions(*set, change_, true);

  CLI::App* restore = app_.add_subcommand(
      "restore",
      "Put the device back to what a dump holds: reads its cells, prints each that differs as "
      "\"2:F0 $5B -> $5A\", asks, then changes them in page and address order");
  restore->add_option("FILE", restore_file_, "the dump to restore")->required();
  restore->add_flag("--dry-run", dry_run_, "print the plan and stop: nothing is changed");
  AddLinkOptions(*restore, link_, false);
  AddChangeOptions(*restore, change_, true);

  CLI::App* undo = app_.add_subcommand(
      "undo",
      "Reverse the last changes of the journal, newest first, once each cell is found as the change "
      "left_ it");
  undo->add_option("--last", undo_last_, "how many changes")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  AddLinkOptions(*undo, link_, false);
  AddChangeOptions(*undo, change_, true);

  CLI::App* journal = app_.add_subcommand("journal", "Print the journal of changes, stores and undos");
  journal->add_option("--last", journal_last_, "only the last N lines");
  journal->add_option("--journal", change_.journal, "the journal file");

  commands_ = {
      {compare, [this] { return CompareCommand(left_, right_, console_); }},
      {journal, [this] { return JournalCommand(change_.journal, journal_last_, console_); }},
      {read, OnDevice([this] {
         std::vector<Cell> cells;
         for (const std::string& text : cell_texts_) {
           cells.push_back(*ParseCell(text));
         }
         return ReadCommand(link_, cells, console_);
       })},
      {dump_command,
       [this] {
         if (const int status = PrepareDump(pages_text_, format_text_, dump_, console_); status != ExitOk) {
           return status;
         }
         return OnDevice([this] { return DumpCommand(link_, dump_, console_); })();
       }},
      {verify, OnDevice([this] { return VerifyCommand(link_, verify_file_, console_); })},
      {set, OnDevice([this] {
         std::vector<std::pair<Cell, std::uint8_t>> values;
         for (const std::string& text : change_texts_) {
           values.push_back(*ParseCellValue(text));
         }
         return SetCommand(link_, change_, values, console_);
       })},
      {restore,
       OnDevice([this] { return RestoreCommand(link_, change_, restore_file_, dry_run_, console_); })},
      {undo, OnDevice([this] { return UndoCommand(link_, change_, undo_last_, console_); })},
  };
}

std::function<int()> CommandLine::OnDevice(std::function<int()> command) {
  return [this, command = std::move(command)] {
    trace_.emplace();
    platform::CatchInterruptions();
    return command();
  };
}

std::function<int()> CommandLine::Chosen() const {
  for (const CLI::App* given : app_.get_subcommands()) {
    for (const auto& [command, function] : commands_) {
      if (command == given) {
        return function;
      }
    }
  }
  return nullptr;
}

std::vector<const CLI::App*> CommandLine::Dispatched() const {
  std::vector<const CLI::App*> dispatched;
  for (const auto& [command, function] : commands_) {
    dispatched.push_back(command);
  }
  return dispatched;
}

int CommandLine::Run(int argc, const char* const* argv) {
  // A word where the subcommand goes that names none: said as such, with the subcommands there are.
  const std::vector<CLI::App*> subcommands = app_.get_subcommands([](CLI::App*) { return true; });
  const auto named = [&](const CLI::App* command) { return command->check_name(argv[1]); };
  if (argc > 1 && argv[1][0] != '-' && std::none_of(subcommands.begin(), subcommands.end(), named)) {
    std::string names;
    for (const CLI::App* command : subcommands) {
      names += (names.empty() ? "" : ", ") + command->get_name();
    }
    console_.err << "korvane-cli: no such command: " << argv[1] << " (the commands are " << names << ")\n";
    return ExitUsage;
  }
  try {
    app_.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app_.exit(error, console_.out, console_.err);
    return code == 0 ? ExitOk : ExitUsage;
  }
  const std::function<int()> run = Chosen();
  if (!run) {
    console_.err << "korvane-cli: this command cannot be run; korvane-cli --help lists those that can\n";
    return ExitUsage;
  }
  return run();
}

}  // namespace korvane::cli
