/*
 * Answers the portable terminal questions through the C runtime's file descriptors and the
 * console's output code page.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/console/terminal.h"

namespace korvane::platform {

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

void UseBinaryMode(std::FILE* stream) {
  (void)_setmode(_fileno(stream), _O_BINARY);
}

Utf8ConsoleOutput::Utf8ConsoleOutput(std::FILE* stream) {
  if (!IsTerminal(stream)) {
    return;
  }
  const UINT current = GetConsoleOutputCP();
  // The old page is remembered only after a successful change, so the destructor undoes nothing it
  // need not.
  if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    previous_code_page_ = current;
  }
}

Utf8ConsoleOutput::~Utf8ConsoleOutput() {
  if (previous_code_page_ != 0) {
    // Buffered UTF-8 text must reach the console before the old page returns.
    std::fflush(stdout);
    std::fflush(stderr);
    (void)SetConsoleOutputCP(previous_code_page_);
  }
}

}  // namespace korvane::platform
