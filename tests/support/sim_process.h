// korvane-sim as a child process, for the tests and the benchmark. Whatever happens, the destructor stops it
// by its process id and reaps it, so no simulator outlives the code that started it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvane::testing {

// The korvane-sim to start: $KORVANE_SIM if set (for running copied binaries), else the one CMake built.
std::string SimBinary();

class SimProcess {
 public:
  // Starts the simulator with `args`. Its standard input and output are pipes to the caller; its standard
  // error goes to `stderr_path`, so a chatty child never blocks on a full pipe, or, when that is empty, to
  // the caller's own standard error.
  explicit SimProcess(const std::vector<std::string>& args = {}, const std::string& stderr_path = {});
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  // Terminate(), unless the child has been reaped already.
  ~SimProcess();

  pid_t pid() const { return pid_; }

  // Reads the first line, which must name the terminal served ("korvane-sim: serving on /dev/pts/N"), and
  // returns that path; throws, after stopping the child, when another line or none comes in time.
  const std::string& WaitForPort(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The path WaitForPort found.
  const std::string& port_path() const { return port_path_; }

  // One line of stdout without its newline, or nullopt on end of file or time-out.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Everything left on stdout until the child closes it.
  std::string ReadRest(std::chrono::milliseconds timeout);
  void CloseStdin();

  // The wait status once the child has ended within the time-out, else nullopt (the child keeps running).
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // Sends the signal and waits for the exit.
  std::optional<int> Stop(int signal_number, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Stops the child now: SIGTERM, then SIGKILL if it lingers for 3 s. Returns its wait status (0 when it was
  // reaped before).
  int Terminate();

  // Sends `signal_number` to every simulator still running. Async-signal-safe: for a program's own handler of
  // SIGINT or SIGTERM, so an interrupted run leaves no simulator behind.
  static void SignalAll(int signal_number);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;
  std::string port_path_;
};

// "exited with 0", "killed by signal 9", ... for readable failures.
std::string DescribeWaitStatus(std::optional<int> status);
bool ExitedWith(std::optional<int> status, int code);

}  // namespace korvane::testing
