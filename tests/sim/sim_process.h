// One korvane-sim child process. Whatever happens in the test, the destructor kills it by its pid and
// reaps it, so no simulator outlives the test that started it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvane::sim::testing {

// The korvane-sim to test: $KORVANE_SIM if set (for running copied binaries), else the one CMake built.
std::string SimBinary();

class SimProcess {
 public:
  // stdin and stdout are pipes to the test; stderr goes to stderr_path so a chatty child never blocks on
  // a full pipe.
  SimProcess(const std::vector<std::string>& args, const std::string& stderr_path);
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess();

  pid_t pid() const { return pid_; }

  // One line of stdout without its newline, or nullopt on end of file or time-out.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Everything left on stdout until the child closes it.
  std::string ReadRest(std::chrono::milliseconds timeout);
  void CloseStdin();

  // The wait status once the child has ended within the time-out, else nullopt (the child keeps running).
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // Sends the signal and waits for the exit.
  std::optional<int> Stop(int signal_number, std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;
};

// "exited with 0", "killed by signal 9", ... for readable failures.
std::string DescribeWaitStatus(std::optional<int> status);
bool ExitedWith(std::optional<int> status, int code);

}  // namespace korvane::sim::testing
