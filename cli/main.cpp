// korvane-cli: back up, compare, verify, change and restore the device's memory through the interface
// adapter, on the same link, protocol and engine as the window.
#include <iostream>

#include "cli/command_line.h"
#include "platform/console/terminal.h"

int main(int argc, char** argv) {
  korvane::cli::Console console{std::cout, std::cerr, korvane::platform::IsTerminal(stderr), &std::cin,
                                korvane::platform::IsTerminal(stdin)};
  CLI::App app;
  korvane::cli::CommandRun run(console);
  korvane::cli::DescribeProgram(app);
  korvane::cli::AddCommands(app, run);
  return korvane::cli::RunCommandLine(app, run, argc, argv);
}
