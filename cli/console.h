#pragma once

#include <ostream>

namespace korvane::cli {

// Where a command writes: its results on `out` (standard output), everything said to the person on `err`
// (standard error), and whether `err` is a terminal, where progress is shown on one line that is rewritten.
struct Console {
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;
};

}  // namespace korvane::cli
