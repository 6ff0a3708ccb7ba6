#include <fcntl.h>
#include <io.h>

#include "platform/console/terminal.h"

namespace korvane::platform {

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

void UseBinaryMode(std::FILE* stream) {
  (void)_setmode(_fileno(stream), _O_BINARY);
}

}  // namespace korvane::platform
