#pragma once

#include <istream>
#include <ostream>

namespace korvane::cli {

// Where a command writes: its results on `out` (standard output), everything said to the person on `err`
// (standard error), and whether `err` is a terminal, where progress is shown on one line that is rewritten.
// Questions are answered on `in` (standard input), and only when it is a terminal; when `in` is std::cin the
// answer is read from the program's standard input directly, so that a signal ends the wait for it.
struct Console {
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;
  std::istream* in = nullptr;
  bool in_is_terminal = false;
};

}  // namespace korvane::cli
