#pragma once

#include <string>

namespace korvane::platform {

enum class InputLine {
  Read,         // a line (without its line end)
  End,          // the end of input before anything was typed
  Interrupted,  // Ctrl-C, SIGTERM or SIGHUP came while waiting (InterruptionSignal() says which)
};

// Reads one line of the program's standard input (a person's answer at a terminal), and gives up at once
// when an interruption is noted, before or while it waits: a signal never leaves the program waiting for a
// line that may never come.
InputLine ReadInputLine(std::string& line);

}  // namespace korvane::platform
