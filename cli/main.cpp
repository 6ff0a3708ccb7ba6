// korvane-cli: back up, compare and verify the device's memory through the interface adapter, on the same
// link, protocol and engine as the window.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/hex_number.h"
#include "cli/page_list.h"
#include "link/wire_trace.h"
#include "platform/console/interruption.h"
#include "platform/console/terminal.h"

namespace {

using namespace korvane::cli;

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
std::optional<std::pair<korvane::Cell, std::uint8_t>> ParseCellValue(const std::string& text) {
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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "korvane-cli: back up, compare, verify, change and restore the device's memory through the interface "
      "adapter.\nread, dump and verify send only the start command, cursor steps and queries: never a data "
      "command, never a store. set, restore and undo journal every change; nothing is stored in EEPROM "
      "without "
      "--store and a yes."};
  app.set_version_flag("--version", std::string("korvane-cli ") + KORVANE_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 done (equal), 1 different (for undo: changed since), 2 usage or file error, or no "
      "--yes without a terminal, 3 port not opened, no answer or journal not writable, 4 cells not read or "
      "reached, 5 cursor at another cell during a change, 6 store not confirmed, 130 interrupted (Ctrl-C).");

  LinkOptions link;

  std::vector<std::string> cell_texts;
  CLI::App* read = app.add_subcommand("read",
                                      "Read single cells (hexadecimal page:address, e.g. 2:F0), each "
                                      "after the window's Go to, and print them as \"2:F0 $5A\"");
  read->add_option("cells", cell_texts, "the cells, e.g. 2:F0 $3:$10")->required()->check(CellValidator());
  AddLinkOptions(*read, link, true);

  DumpOptions dump;
  std::string pages_text = "0-F";
  std::string format_text;
  CLI::App* dump_command = app.add_subcommand(
      "dump",
      "Read every address of the pages chosen and keep it in a file (Intel HEX unless --format says "
      "otherwise) or show it as a table");
  dump_command->add_option("--pages", pages_text, "pages, e.g. 2 or 2,3 or 0-F")->capture_default_str();
  dump_command->add_option("-o,--output", dump.output,
                           "the file to write (- for standard output); standard output without it");
  dump_command
      ->add_option("--format", format_text,
                   "hex (Intel HEX, the default for a file), bin (4096 bytes, all pages only) or table (the "
                   "default on standard output)")
      ->check(CLI::IsMember({"hex", "bin", "table"}));
  AddLinkOptions(*dump_command, link, true);

  std::string left;
  std::string right;
  CLI::App* compare = app.add_subcommand(
      "compare",
      "Compare two dumps (Intel HEX or 4096-byte binary); no device is used. Prints \"2:F0 $5A -> $5B\" "
      "for each cell that differs");
  compare->add_option("A", left, "the first dump")->required();
  compare->add_option("B", right, "the second dump")->required();

  std::string verify_file;
  CLI::App* verify = app.add_subcommand(
      "verify",
      "Read the cells a dump holds from the device and print each that differs, as \"2:F0 $5A -> $5B\" "
      "(the file's byte, then the device's)");
  verify->add_option("FILE", verify_file, "the dump to verify against")->required();
  AddLinkOptions(*verify, link, true);

  ChangeOptions change;
  std::vector<std::string> change_texts;
  CLI::App* set = app.add_subcommand(
      "set",
      "Change single cells (page:address=value, hexadecimal, e.g. 2:F0=5B) as the window's Go to and "
      "Change Data do, in page and address order, each journalled; prints \"2:F0 $5A -> $5B ok\"");
  set->add_option("changes", change_texts, "the changes, e.g. 2:F0=5B 2:F1=$00")
      ->required()
      ->check(CellValueValidator());
  AddLinkOptions(*set, link, false);
  AddChangeOptions(*set, change, true);

  std::string restore_file;
  bool dry_run = false;
  CLI::App* restore = app.add_subcommand(
      "restore",
      "Put the device back to what a dump holds: reads its cells, prints each that differs as "
      "\"2:F0 $5B -> $5A\", asks, then changes them in page and address order");
  restore->add_option("FILE", restore_file, "the dump to restore")->required();
  restore->add_flag("--dry-run", dry_run, "print the plan and stop: nothing is changed");
  AddLinkOptions(*restore, link, false);
  AddChangeOptions(*restore, change, true);

  std::size_t undo_last = 1;
  CLI::App* undo = app.add_subcommand(
      "undo",
      "Reverse the last changes of the journal, newest first, once each cell is found as the change "
      "left it");
  undo->add_option("--last", undo_last, "how many changes")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  AddLinkOptions(*undo, link, false);
  AddChangeOptions(*undo, change, true);

  std::optional<std::size_t> journal_last;
  CLI::App* journal = app.add_subcommand("journal", "Print the journal of changes, stores and undos");
  journal->add_option("--last", journal_last, "only the last N lines");
  journal->add_option("--journal", change.journal, "the journal file");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? ExitOk : ExitUsage;
  }

  Console console{std::cout, std::cerr, korvane::platform::IsTerminal(stderr), &std::cin,
                  korvane::platform::IsTerminal(stdin)};
  if (*compare) {
    return CompareCommand(left, right, console);
  }
  if (*journal) {
    return JournalCommand(change.journal, journal_last, console);
  }

  if (*dump_command) {
    std::string error;
    const auto pages = ParsePageList(pages_text, error);
    if (!pages) {
      std::cerr << "korvane-cli: --pages: " << error << "\n";
      return ExitUsage;
    }
    dump.pages = *pages;
    if (!format_text.empty()) {
      dump.format = format_text == "bin"     ? FileFormat::Bin
                    : format_text == "table" ? FileFormat::Table
                                             : FileFormat::Hex;
    }
    if ((dump.output.empty() || dump.output == "-") && dump.format == FileFormat::Bin) {
      if (korvane::platform::IsTerminal(stdout)) {
        std::cerr
            << "korvane-cli: a binary dump is not for a terminal; give -o FILE or redirect the output\n";
        return ExitUsage;
      }
      korvane::platform::UseBinaryMode(stdout);
    }
  }

  // Before the port opens, and kept until the program ends: a trace of the traffic, when asked for.
  const korvane::WireTraceFromEnvironment trace;
  korvane::platform::CatchInterruptions();
  if (*read) {
    std::vector<korvane::Cell> cells;
    for (const std::string& text : cell_texts) {
      cells.push_back(*ParseCell(text));
    }
    return ReadCommand(link, cells, console);
  }
  if (*dump_command) {
    return DumpCommand(link, dump, console);
  }
  if (*set) {
    std::vector<std::pair<korvane::Cell, std::uint8_t>> values;
    for (const std::string& text : change_texts) {
      values.push_back(*ParseCellValue(text));
    }
    return SetCommand(link, change, values, console);
  }
  if (*restore) {
    return RestoreCommand(link, change, restore_file, dry_run, console);
  }
  if (*undo) {
    return UndoCommand(link, change, undo_last, console);
  }
  return VerifyCommand(link, verify_file, console);
}
