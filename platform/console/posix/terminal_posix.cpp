#include <unistd.h>

#include "platform/console/terminal.h"

namespace korvane::platform {

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

void UseBinaryMode(std::FILE*) {
  // Streams pass bytes unchanged here.
}

Utf8ConsoleOutput::Utf8ConsoleOutput(std::FILE*) {}

Utf8ConsoleOutput::~Utf8ConsoleOutput() = default;

}  // namespace korvane::platform
