// Command line of korvane-sim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/adapter_options.h"

namespace korvane::sim {

struct CliOptions {
  AdapterOptions adapter;
  bool pace = false;
  // Empty: no trace; "-": standard error.
  std::string trace_path;
  // Empty: no symlink.
  std::string link_path;
  // Empty: serve on a new pseudo-terminal; otherwise on the slave side of one another program made.
  std::string attach_path;
  bool exit_on_stdin_eof = false;
  bool help = false;
  bool version = false;
};

struct CliParseResult {
  std::optional<CliOptions> options;
  // Set when options is empty: one line, without the program name.
  std::string error;
};

// args excludes the program name. Values go as "--opt VALUE" or "--opt=VALUE"; numbers are decimal or
// 0x-prefixed hexadecimal. Only the syntax and ranges are checked here; files are looked at later.
CliParseResult ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace korvane::sim
