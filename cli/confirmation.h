#pragma once

#include <string>

#include "cli/console.h"

namespace korvane::cli {

enum class Answer {
  Yes,
  No,
  CannotAsk,  // standard input is not a terminal and --yes was not given
};

// Whether the question can be put at all: with --yes it need not be; otherwise only a person at a terminal
// can answer it.
bool CanConfirm(bool yes, const Console& console);

// Asks `question` ("Change 3 bytes? [y/N]") on standard error and reads the answer from standard input; "y"
// or "yes" in either case is yes, anything else (an empty line, the end of input) no. --yes answers it
// without asking.
Answer Confirm(const std::string& question, bool yes, Console& console);

}  // namespace korvane::cli
