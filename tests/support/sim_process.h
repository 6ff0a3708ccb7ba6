#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace korvane::testing {

// korvane-sim running as a child process for the length of a test. It is stopped by its process id when the
// object goes, whatever the test's outcome.
class SimProcess {
 public:
  // Starts the simulator with `arguments` and waits for the line that names its port.
  explicit SimProcess(const std::vector<std::string>& arguments = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& port_path() const { return port_path_; }
  pid_t pid() const { return pid_; }
  // Stops the simulator now (SIGTERM, then SIGKILL if it lingers) and returns its wait status.
  int Stop();

  // The simulator program: $KORVANE_SIM, or the one built alongside the tests.
  static std::string ProgramPath();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string port_path_;
};

}  // namespace korvane::testing
