// A pseudo-terminal another program made (an emulator's serial port whose host side is a pseudo-terminal):
// the simulator serves on its slave side, and that program's master side carries the bytes to the tool.
#pragma once

#include <string>

namespace korvane::sim {

class AttachedTerminal {
 public:
  // Opens `slave_path` raw and non-blocking. Anything that is not a pseudo-terminal slave (a real serial
  // port, a file, a missing path) is refused before it is opened. Throws std::system_error.
  explicit AttachedTerminal(const std::string& slave_path);
  AttachedTerminal(const AttachedTerminal&) = delete;
  AttachedTerminal& operator=(const AttachedTerminal&) = delete;
  ~AttachedTerminal();

  // Read and written as the master side of a pseudo-terminal of our own is; it reads a hang-up once the
  // other program closes its side.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace korvane::sim
