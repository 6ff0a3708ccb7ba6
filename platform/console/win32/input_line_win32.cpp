#include <windows.h>

#include <memory>
#include <thread>

#include "platform/console/input_line.h"
#include "platform/console/interruption.h"
#include "platform/console/win32/interruption_event_win32.h"

namespace korvane::platform {

namespace {

// What the reading thread hands over; shared, as an interrupted wait leaves the thread behind.
struct PendingLine {
  std::string line;
  InputLine result = InputLine::End;
  bool aborted = false;  // the read was cut short, as Ctrl-C cuts a console read short
  HANDLE done = nullptr;
  ~PendingLine() {
    if (done != nullptr) {
      CloseHandle(done);
    }
  }
};

void ReadLineInto(PendingLine& pending) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  for (;;) {
    char byte = 0;
    DWORD got = 0;
    if (!ReadFile(input, &byte, 1, &got, nullptr) || got == 0) {
      pending.aborted = GetLastError() == ERROR_OPERATION_ABORTED;
      pending.result = pending.line.empty() ? InputLine::End : InputLine::Read;
      return;
    }
    if (byte == '\n') {
      if (!pending.line.empty() && pending.line.back() == '\r') {
        pending.line.pop_back();
      }
      pending.result = InputLine::Read;
      return;
    }
    pending.line += byte;
  }
}

}  // namespace

// The console's read does not end for the console's handler, so it runs on a thread of its own while this
// one waits for it or for the interruption; a thread left reading ends with the program.
InputLine ReadInputLine(std::string& line) {
  line.clear();
  if (InterruptionSignal() != 0) {
    return InputLine::Interrupted;
  }
  auto pending = std::make_shared<PendingLine>();
  pending->done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const HANDLE interruption = InterruptionEvent();
  if (pending->done == nullptr || interruption == nullptr) {
    ReadLineInto(*pending);
    line = pending->line;
    return pending->result;
  }
  std::thread([pending] {
    ReadLineInto(*pending);
    SetEvent(pending->done);
  }).detach();
  const HANDLE waits[2] = {pending->done, interruption};
  const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (woken == WAIT_OBJECT_0 && pending->aborted) {
    // Ctrl-C ends the read before the console's handler thread has noted it: give the handler its moment.
    (void)WaitForSingleObject(interruption, 1000);
  }
  if (woken != WAIT_OBJECT_0 || InterruptionSignal() != 0) {
    return InputLine::Interrupted;
  }
  line = pending->line;
  return pending->result;
}

}  // namespace korvane::platform
