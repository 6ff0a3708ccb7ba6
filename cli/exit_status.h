#pragma once

namespace korvane::cli {

// What korvane-cli's exit status tells a script.
inline constexpr int ExitOk = 0;
inline constexpr int ExitDifferent =
    1;                               // compare or verify found a difference; undo found a cell changed since
inline constexpr int ExitUsage = 2;  // the command line, or a file named on it, is not usable; a question
                                     // that cannot be asked without --yes
inline constexpr int ExitPort = 3;   // the port did not open, the adapter does not answer, or the journal
                                     // cannot be written
inline constexpr int ExitNotRead = 4;    // cells could not be read or reached; they are named, never invented
inline constexpr int ExitMismatch = 5;   // the cursor stood at another cell during a change
inline constexpr int ExitNotStored = 6;  // the adapter did not confirm the store
inline constexpr int ExitSignalBase = 128;  // interrupted: 128 + the signal (130 for Ctrl-C)

}  // namespace korvane::cli
