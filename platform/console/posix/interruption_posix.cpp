#include <signal.h>

#include <initializer_list>

#include "platform/console/interruption.h"

namespace korvane::platform {

namespace {

extern "C" void OnInterruption(int signal_number) {
  NoteInterruption(signal_number);
}

}  // namespace

void CatchInterruptions() {
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and sleeps are resumed by the link, which waits on the clock, not on the call.
  action.sa_flags = SA_RESTART;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    (void)sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace korvane::platform
