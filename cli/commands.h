#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/memory_file.h"

namespace korvane::cli {

// What every subcommand that talks to the adapter is given.
struct LinkOptions {
  std::string port = "COM1";
  // Milliseconds per reading tick; nothing for the window's 280 ms. Navigation always keeps 280 ms.
  std::optional<std::uint32_t> pace_ms;
};

struct DumpOptions {
  std::vector<std::uint8_t> pages;   // in increasing order
  std::string output;                // a file, or empty for standard output
  std::optional<FileFormat> format;  // nothing: hex into a file, a table on standard output
};

// What the subcommands that change the device are given besides the link.
struct ChangeOptions {
  std::string journal;  // the journal file; empty for the default place
  bool store = false;   // store in EEPROM after the changes, once confirmed
  bool yes = false;     // the answer to every question
};

// Each returns the program's exit status (see exit_status.h) and writes through `console`.
int ReadCommand(const LinkOptions& link, const std::vector<Cell>& cells, Console& console);
int DumpCommand(const LinkOptions& link, const DumpOptions& dump, Console& console);
int CompareCommand(const std::string& left, const std::string& right, Console& console);
int VerifyCommand(const LinkOptions& link, const std::string& file, Console& console);
int SetCommand(const LinkOptions& link, const ChangeOptions& change,
               const std::vector<std::pair<Cell, std::uint8_t>>& values, Console& console);
int RestoreCommand(const LinkOptions& link, const ChangeOptions& change, const std::string& file,
                   bool dry_run, Console& console);
int UndoCommand(const LinkOptions& link, const ChangeOptions& change, std::size_t last, Console& console);
// Checks the port `link.port` names, step by step, as text or with `json` as one JSON document.
int CheckCommand(const LinkOptions& link, bool json, Console& console);
int JournalCommand(const std::string& journal, std::optional<std::size_t> last, Console& console);

}  // namespace korvane::cli
