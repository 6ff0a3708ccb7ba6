#pragma once

#include <cstdio>

namespace korvane::platform {

// True when `stream` is a terminal (a console window on Windows) rather than a file or a pipe.
bool IsTerminal(std::FILE* stream);

// Puts `stream` into binary mode, so bytes pass unchanged (Windows translates "\n" in text mode).
void UseBinaryMode(std::FILE* stream);

// While it lives, text written to `stream` as UTF-8 shows as such: on Windows, when `stream` is a console,
// the console's output code page is UTF-8 (65001) and the one before is set again at the end; a file or a
// pipe gets the bytes unchanged either way. Elsewhere it does nothing: terminals take UTF-8.
class Utf8ConsoleOutput {
 public:
  explicit Utf8ConsoleOutput(std::FILE* stream);
  ~Utf8ConsoleOutput();
  Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
  Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;

 private:
  unsigned previous_code_page_ = 0;  // 0: nothing to set back
};

}  // namespace korvane::platform
