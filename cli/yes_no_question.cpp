/*
 * Puts a yes or no question to the person at the terminal and turns the typed line into an Answer.
 * Confirm settles the cases that need no typing first: a given yes, then a console that cannot be
 * asked, then a signal already received. Only after these does it prompt and read. An interrupted
 * question is turned into an exit status by ReportInterruptedQuestion.
 */
#include "cli/yes_no_question.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <string>

#include "cli/exit_status.h"
#include "platform/console/input_line.h"
#include "platform/console/interruption.h"

namespace korvane::cli {

namespace {

// The answer typed, or nothing at the end of input; nothing either when a signal ended the wait.
std::optional<std::string> ReadAnswer(std::istream& in) {
  std::string answer;
  if (&in == &std::cin) {
    // Not through the stream: its read would wait on, signal or not.
    return platform::ReadInputLine(answer) == platform::InputLine::Read ? std::optional(answer)
                                                                        : std::nullopt;
  }
  return std::getline(in, answer) ? std::optional(answer) : std::nullopt;
}

}  // namespace

bool CanConfirm(bool yes, const Console& console) {
  return yes || (console.in != nullptr && console.in_is_terminal);
}

Answer Confirm(const std::string& question, bool yes, Console& console) {
  if (yes) {
    return Answer::Yes;
  }
  if (!CanConfirm(yes, console)) {
    return Answer::CannotAsk;
  }
  if (platform::InterruptionSignal() != 0) {
    return Answer::Interrupted;
  }
  console.err << question << " ";
  console.err.flush();
  std::optional<std::string> answer = ReadAnswer(*console.in);
  // Checked before the answer is looked at, because ReadAnswer returns nothing both for a signal
  // and for the end of input. A "y" read before the signal was noticed is dropped too.
  if (platform::InterruptionSignal() != 0) {
    console.err << "\n";
    return Answer::Interrupted;
  }
  if (!answer) {
    console.err << "\n";
    return Answer::No;
  }
  // All white space goes, inside the text as well: " Y \r" becomes "Y", and "y e s" counts as
  // "yes". The lambdas take unsigned char because isspace and tolower are undefined for negative
  // values.
  answer->erase(
      std::remove_if(answer->begin(), answer->end(), [](unsigned char c) { return std::isspace(c) != 0; }),
      answer->end());
  std::transform(answer->begin(), answer->end(), answer->begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return *answer == "y" || *answer == "yes" ? Answer::Yes : Answer::No;
}

int ReportInterruptedQuestion(const char* outcome, Console& console) {
  console.err << "korvane-cli: interrupted at the question; " << outcome << "\n";
  // For use only after Answer::Interrupted, while the signal is still recorded: Ctrl-C is signal 2
  // and gives 130.
  return ExitSignalBase + platform::InterruptionSignal();
}

}  // namespace korvane::cli
