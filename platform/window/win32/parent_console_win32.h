#pragma once

namespace korvane::platform {

// korvane.exe is a window program: Windows gives it no console, and no standard output or error, even when it
// is started from a command prompt. Called first thing at start-up, this attaches it to the console of the
// program that started it, if that program has one, and points standard output and standard error at that
// console where they lead nowhere; a stream the user redirected ("korvane.exe 2> err.txt") keeps its file.
// So the line that explains a port that would not open, and a trace to "-", reach cmd.exe or PowerShell.
// Ctrl+C and Ctrl+Break typed into that console do not end the window program. Started from Explorer (no
// console to attach to), or with both streams already leading somewhere, nothing changes.
void UseConsoleOfStartingProgram();

}  // namespace korvane::platform
