// The console of the program that started korvane.exe, for its standard output and standard error.
#include "platform/window/win32/parent_console_win32.h"

#include <windows.h>
// After windows.h.
#include <io.h>

#include <cstdint>
#include <cstdio>

namespace korvane::platform {

namespace {

// Whether a C stream leads to a file, a pipe or a console the program was given. The C library marks a
// stream it found no handle for with a negative descriptor or an invalid handle.
bool LeadsSomewhere(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0) {
    return false;
  }
  const std::intptr_t handle = _get_osfhandle(descriptor);
  if (handle == 0 || handle == -1 || handle == -2) {
    return false;
  }
  SetLastError(NO_ERROR);
  return GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

void PointAtConsole(std::FILE* stream, int descriptor, DWORD which) {
#ifndef _UCRT
  // The system's C library keeps a stream's own descriptor when no handle came with it at start-up, and
  // reopens it; Wine's marks such a stream with a negative descriptor and will not reopen it. With its own
  // descriptor back, the stream reopens on both.
  if (_fileno(stream) < 0) {
    stream->_file = descriptor;
  }
#endif
  if (std::freopen("CONOUT$", "w", stream) == nullptr) {
    return;
  }
  SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

// The window program is ended through its window, not from a console it only writes to.
BOOL WINAPI KeepRunningOnInterrupt(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

}  // namespace

void UseConsoleOfStartingProgram() {
  const bool output_leads_somewhere = LeadsSomewhere(stdout);
  const bool error_leads_somewhere = LeadsSomewhere(stderr);
  if (output_leads_somewhere && error_leads_somewhere) {
    return;
  }
  // "Access denied": the program has a console already (Wine gives one to a window program started from a
  // console program).
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) {
    return;
  }
  SetConsoleCtrlHandler(KeepRunningOnInterrupt, TRUE);
  if (!output_leads_somewhere) {
    PointAtConsole(stdout, 1, STD_OUTPUT_HANDLE);
  }
  if (!error_leads_somewhere) {
    PointAtConsole(stderr, 2, STD_ERROR_HANDLE);
    // Each line shows as it is written, as on a terminal.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
}

}  // namespace korvane::platform
