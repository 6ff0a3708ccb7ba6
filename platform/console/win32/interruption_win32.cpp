#include <windows.h>

#include <csignal>

#include "platform/console/interruption.h"

namespace korvane::platform {

namespace {

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      NoteInterruption(SIGINT);
      return TRUE;  // handled: the program ends on its own after the current exchange
    case CTRL_CLOSE_EVENT:
      NoteInterruption(SIGTERM);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CatchInterruptions() {
  (void)SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace korvane::platform
