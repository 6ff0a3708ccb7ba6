// The pseudo-terminal the simulator serves on. The tool opens the slave side as if it were a serial port;
// the simulator reads and writes the master side.
#pragma once

#include <string>

namespace korvane::sim {

// A serial adapter passes every byte untouched: no echo, no line editing, no CR/LF translation, no signals
// from control characters. Sets that on the terminal `fd`, at 9600 baud. Throws std::system_error naming
// `which`.
void MakeRaw(int fd, const char* which);

class PseudoTerminal {
 public:
  // Creates the pair, raw at 9600 baud, with the master non-blocking. Throws std::system_error.
  PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal();

  int master_fd() const { return master_fd_; }
  // Only for settings that act on the whole terminal, such as its exclusive-access flag; never read.
  int slave_fd() const { return slave_fd_; }
  const std::string& slave_path() const { return slave_path_; }

 private:
  int master_fd_ = -1;
  // Held open for the simulator's whole life: while any slave descriptor is open the master never reads
  // a hang-up, so the tool may close the port and open it again. It is never read, so it takes no bytes
  // from the tool.
  int slave_fd_ = -1;
  std::string slave_path_;
};

}  // namespace korvane::sim
