#pragma once

// The y/N question asked before a change or a store, and whether it can be asked at all.

#include <string>

#include "cli/console.h"

namespace korvane::cli {

enum class Answer {
  Yes,
  No,
  CannotAsk,    // standard input is not a terminal and --yes was not given
  Interrupted,  // Ctrl-C, SIGTERM or SIGHUP came before the answer (platform::InterruptionSignal())
};

// Whether the question can be put at all: with --yes it need not be; otherwise only a person at a terminal
// can answer it.
bool CanConfirm(bool yes, const Console& console);

// Asks `question` ("Change 3 bytes? [y/N]") on standard error and reads the answer from standard input; "y"
// or "yes" in either case is yes, anything else (an empty line, the end of input) no. --yes answers it
// without asking. A signal that asks the program to stop ends the wait at once: Interrupted (also when it
// came before the question).
Answer Confirm(const std::string& question, bool yes, Console& console);

// The exit status for a question that a signal ended (128 + the signal), after saying on standard error that
// `outcome` ("nothing was changed") because of it.
int ReportInterruptedQuestion(const char* outcome, Console& console);

}  // namespace korvane::cli
