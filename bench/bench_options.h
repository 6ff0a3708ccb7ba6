// The benchmarks' option parsing: CLI11's, with usage errors worded and exiting as the other programs do.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>

namespace korvane::bench {

// Parses the command line into `app`'s options. Nothing when the benchmark is to run; else the exit status:
// 0 after --help, 2 after a usage error (an unknown option or value is named on standard error).
inline std::optional<int> ParseOptions(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    const char* const name = app.get_name().c_str();
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", name, error.what(), name);
    return 2;
  }
  return std::nullopt;
}

}  // namespace korvane::bench
