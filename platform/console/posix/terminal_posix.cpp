#include <unistd.h>

#include "platform/console/terminal.h"

namespace korvane::platform {

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

void UseBinaryMode(std::FILE*) {
  // Streams pass bytes unchanged here.
}

}  // namespace korvane::platform
