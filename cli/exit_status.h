#pragma once

namespace korvane::cli {

// What korvane-cli's exit status tells a script.
inline constexpr int ExitOk = 0;
inline constexpr int ExitDifferent = 1;     // compare or verify found a difference
inline constexpr int ExitUsage = 2;         // the command line, or a file named on it, is not usable
inline constexpr int ExitPort = 3;          // the port did not open, or the adapter does not answer
inline constexpr int ExitNotRead = 4;       // cells could not be read; they are named, never invented
inline constexpr int ExitSignalBase = 128;  // interrupted: 128 + the signal (130 for Ctrl-C)

}  // namespace korvane::cli
