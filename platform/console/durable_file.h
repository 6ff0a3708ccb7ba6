#pragma once

#include <string>

namespace korvane::platform {

// A file that lines are appended to and that keeps each line once Append() has returned: the line is on the
// disk, not only in a buffer, so a crash or a pulled cable right after it loses nothing. On Linux the file is
// made readable and writable by its owner only (0600) and the folders made for it 0700, as it records what
// the device holds. Several programs may append to one file at once: each line goes out in one write with
// the file locked against the others (flock on Linux, LockFileEx on Windows) until it is on the disk, so
// lines never interleave; and a file whose last line was torn (by a crash) gets a newline before the next
// line, so the torn line never swallows it.
class DurableAppendFile {
 public:
  DurableAppendFile() = default;
  ~DurableAppendFile();
  DurableAppendFile(const DurableAppendFile&) = delete;
  DurableAppendFile& operator=(const DurableAppendFile&) = delete;

  // Opens `path` for appending, creating it and the folders above it as needed. False, with the system's
  // reason in `error`, when it cannot be written.
  bool Open(const std::string& path, std::string& error);
  // Appends `text` (one line with its newline) and waits until it is on the disk. False, with the reason in
  // `error`, otherwise.
  bool Append(const std::string& text, std::string& error);
  bool IsOpen() const { return handle_ != -1; }

 private:
  long long handle_ = -1;  // a file descriptor on Linux, a HANDLE on Windows
};

// The folder where programs keep state of their own between runs: $XDG_STATE_HOME, or ~/.local/state, on
// Linux; %LOCALAPPDATA% on Windows. Empty when the system says nothing of it.
std::string UserStateFolder();

// This system's separator between folder and file names.
char PathSeparator();

}  // namespace korvane::platform
