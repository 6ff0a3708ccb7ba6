#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/input_line.h"
#include "platform/console/interruption.h"
#include "platform/console/interruption_wakeup.h"
#include "platform/console/posix/interruption_pipe_posix.h"

namespace korvane::platform {

InputLine ReadInputLine(std::string& line) {
  line.clear();
  const int wakeup = InterruptionPipe();
  for (;;) {
    // Checked after every wake-up: the handler notes the signal before it writes into the pipe.
    if (InterruptionSignal() != 0) {
      return InputLine::Interrupted;
    }
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeup, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return InputLine::End;
    }
    if (waits[1].revents != 0) {
      ClearInterruptionWakeup();
      continue;
    }
    if (waits[0].revents == 0) {
      continue;
    }
    // Only read when poll said there is something: a byte at a time, so nothing after the line is taken.
    char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (got <= 0) {
      return line.empty() ? InputLine::End : InputLine::Read;
    }
    if (byte == '\n') {
      return InputLine::Read;
    }
    line += byte;
  }
}

}  // namespace korvane::platform
