#include "tests/support/sim_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace korvane::testing {

namespace {

constexpr const char* kServingPrefix = "korvane-sim: serving on ";

// Reads one line from `fd`, giving up after `timeout_ms`.
std::string ReadLine(int fd, int timeout_ms) {
  std::string line;
  char c = 0;
  while (true) {
    pollfd request{fd, POLLIN, 0};
    if (poll(&request, 1, timeout_ms) <= 0 || read(fd, &c, 1) != 1 || c == '\n') {
      return line;
    }
    line += c;
  }
}

}  // namespace

std::string SimProcess::ProgramPath() {
  const char* configured = std::getenv("KORVANE_SIM");
  return configured != nullptr && *configured != '\0' ? configured : KORVANE_SIM_PATH;
}

SimProcess::SimProcess(const std::vector<std::string>& arguments) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const std::string program = ProgramPath();
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  output_ = pipe_fds[0];
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  const std::string line = ReadLine(output_, 5000);
  if (line.rfind(kServingPrefix, 0) != 0) {
    Stop();
    throw std::runtime_error("korvane-sim did not start: '" + line + "'");
  }
  port_path_ = line.substr(std::string(kServingPrefix).size());
}

SimProcess::~SimProcess() {
  Stop();
  if (output_ >= 0)
    close(output_);
}

int SimProcess::Stop() {
  if (pid_ <= 0) {
    return 0;
  }
  kill(pid_, SIGTERM);
  int status = 0;
  for (int waited_ms = 0; waited_ms < 3000; waited_ms += 10) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return status;
    }
    usleep(10'000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

}  // namespace korvane::testing
