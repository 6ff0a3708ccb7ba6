/*
 * Settles a yes-or-no question: --yes wins outright, a missing terminal comes next, and only then
 * is a line read.
 */
#include "cli/confirmation.h"

#include <algorithm>
#include <cctype>

namespace korvane::cli {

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
  console.err << question << " ";
  console.err.flush();
  std::string answer;
  // At the end of input nobody pressed Enter, so the question's line is ended here.
  if (!std::getline(*console.in, answer)) {
    console.err << "\n";
    return Answer::No;
  }
  // Spaces go wherever they stand, so " Y es" is a yes. The unsigned char parameters matter:
  // isspace and tolower are undefined for negative values.
  answer.erase(
      std::remove_if(answer.begin(), answer.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
      answer.end());
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return answer == "y" || answer == "yes" ? Answer::Yes : Answer::No;
}

}  // namespace korvane::cli
