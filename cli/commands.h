#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// Each returns the program's exit status (see exit_status.h) and writes through `console`.
int ReadCommand(const LinkOptions& link, const std::vector<Cell>& cells, Console& console);
int DumpCommand(const LinkOptions& link, const DumpOptions& dump, Console& console);
int CompareCommand(const std::string& left, const std::string& right, Console& console);
int VerifyCommand(const LinkOptions& link, const std::string& file, Console& console);

}  // namespace korvane::cli
