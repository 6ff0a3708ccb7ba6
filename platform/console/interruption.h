#pragma once

namespace korvane::platform {

// Ctrl-C, and on Linux also SIGTERM and SIGHUP (a closed terminal, a logout): once caught, they are only
// noted, so the program finishes the exchange on the wire, writes what it has and ends on its own.
void CatchInterruptions();

// The signal that asked the program to stop (SIGINT for Ctrl-C), 0 while none has.
int InterruptionSignal();

// Notes an interruption as the system's handler does; the tests interrupt through it.
void NoteInterruption(int signal_number);
// Forgets a noted interruption (for tests that run several commands in one process).
void ForgetInterruption();

}  // namespace korvane::platform
