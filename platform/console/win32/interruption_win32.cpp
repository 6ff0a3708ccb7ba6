#include <windows.h>

#include <csignal>

#include "platform/console/interruption.h"
#include "platform/console/interruption_wakeup.h"
#include "platform/console/win32/interruption_event_win32.h"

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

HANDLE InterruptionEvent() {
  // Manual reset: it stays set for every wait until the interruption is forgotten.
  static const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}

void WakeInterruptionWaiters() {
  if (const HANDLE event = InterruptionEvent(); event != nullptr) {
    (void)SetEvent(event);
  }
}

void ClearInterruptionWakeup() {
  if (const HANDLE event = InterruptionEvent(); event != nullptr) {
    (void)ResetEvent(event);
  }
}

void CatchInterruptions() {
  (void)InterruptionEvent();  // made before any console event can need it
  (void)SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace korvane::platform
