#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

#include "platform/console/interruption.h"
#include "platform/console/interruption_wakeup.h"
#include "platform/console/posix/interruption_pipe_posix.h"

namespace korvane::platform {

namespace {

// A pipe the handler writes a byte into, so that a poll on it ends: the reading end and the writing end,
// -1 until made. Read by the handler: lock-free.
std::atomic<int> pipe_read{-1};
std::atomic<int> pipe_write{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterruption(int signal_number) {
  const int saved = errno;
  NoteInterruption(signal_number);
  errno = saved;
}

}  // namespace

int InterruptionPipe() {
  static const bool made = [] {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      pipe_read.store(ends[0]);
      pipe_write.store(ends[1]);
    }
    return true;
  }();
  (void)made;
  return pipe_read.load();
}

void WakeInterruptionWaiters() {
  if (const int fd = pipe_write.load(); fd != -1) {
    const char byte = 1;
    (void)!write(fd, &byte, 1);  // a full pipe wakes its reader all the same
  }
}

void ClearInterruptionWakeup() {
  if (const int fd = pipe_read.load(); fd != -1) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
  }
}

void CatchInterruptions() {
  (void)InterruptionPipe();  // made before any signal can need it
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and sleeps are resumed by the link, which waits on the clock, not on the call; the
  // answer to a question is waited for with the pipe above.
  action.sa_flags = SA_RESTART;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    (void)sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace korvane::platform
