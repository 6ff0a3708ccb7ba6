/*
 * Runs the simulator as a child process with its standard input and output on pipes, from spawn
 * until it is reaped. After construction, WaitForPort expects the next output line to announce the
 * serial path. ReadLine and ReadRest share one buffer, so bytes read beyond a line are kept for
 * the next call. Terminate asks with SIGTERM and falls back to SIGKILL. The reaped flag and the
 * table of running pids are updated after each wait that collects the child, and later signals
 * depend on both.
 */
#include "tests/support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace korvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kServingPrefix = "korvane-sim: serving on ";

// The simulators running now, for SignalAll; a slot holds 0 when free.
std::array<std::atomic<pid_t>, 64> g_running{};

void Register(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_running) {
    // Set again for each slot, because a failed exchange overwrites it with the slot's value. When
    // all 64 slots are taken the pid goes unrecorded and SignalAll does not reach it.
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, pid)) {
      return;
    }
  }
}

void Unregister(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_running) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) {
      return;
    }
  }
}

void ClosePipe(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped to 0 because poll takes a negative timeout as no limit; past the deadline, callers
  // still poll once without blocking.
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string SimBinary() {
  if (const char* override_path = std::getenv("KORVANE_SIM"); override_path != nullptr && *override_path) {
    return override_path;
  }
  return KORVANE_SIM_PATH;
}

SimProcess::SimProcess(const std::vector<std::string>& args, const std::string& stderr_path) {
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child, while the dup2 copies made for
  // its stdin and stdout stay open. A child that held the write end of its own stdin would never
  // see end of file.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    throw std::runtime_error("pipe2 failed");
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  if (!stderr_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }

  // The child starts with default signal handling and an empty mask, whatever the test runner has set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Without these flags the mask and the default set given above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string binary = SimBinary();
  std::vector<std::string> argv_storage{binary};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  // These pointers lead into argv_storage, which must stay unchanged until the spawn returns.
  std::vector<char*> argv;
  for (std::string& arg : argv_storage) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  const int error = ::posix_spawn(&pid_, binary.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // Since the parent has closed its copies of the child's ends, closing stdin_fd_ can give the
  // child end of file, and stdout_fd_ can reach end of file when the child exits.
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_pipe[0];
  if (error != 0) {
    pid_ = -1;
    // The destructor does not run when the constructor throws, so the pipes are closed here.
    ClosePipe(stdin_fd_);
    ClosePipe(stdout_fd_);
    throw std::runtime_error("cannot start " + binary + ": " + std::strerror(error));
  }
  Register(pid_);
}

SimProcess::~SimProcess() {
  Terminate();
  ClosePipe(stdin_fd_);
  ClosePipe(stdout_fd_);
}

const std::string& SimProcess::WaitForPort(std::chrono::milliseconds timeout) {
  const std::optional<std::string> line = ReadLine(timeout);
  // A timeout, end of output and a different first line are treated alike: the child is ended and
  // the text received, if any, goes into the error. Searching back from position 0 matches the
  // prefix only at the start of the line.
  if (!line || line->rfind(kServingPrefix, 0) != 0) {
    Terminate();
    throw std::runtime_error("korvane-sim did not start: '" + line.value_or("") + "'");
  }
  port_path_ = line->substr(std::string(kServingPrefix).size());
  return port_path_;
}

int SimProcess::Terminate() {
  // A child already reaped by WaitForExit gives 0 here, whatever its real status, so callers that
  // need the status must keep the one from that call.
  if (pid_ <= 0 || reaped_) {
    return 0;
  }
  if (const std::optional<int> status = Stop(SIGTERM, std::chrono::seconds(3))) {
    return *status;
  }
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait has no deadline; a signal that interrupts it
  // only repeats it.
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  Unregister(pid_);
  return status;
}

void SimProcess::SignalAll(int signal_number) {
  for (const std::atomic<pid_t>& slot : g_running) {
    if (const pid_t pid = slot.load(); pid > 0) {
      ::kill(pid, signal_number);
    }
  }
}

std::optional<std::string> SimProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Checked before polling, since one read may bring several lines. From "a\nb\nc" the first
    // call returns a, the next returns b without reading, and c waits for its newline.
    if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    pollfd fd{stdout_fd_, POLLIN, 0};
    if (::poll(&fd, 1, RemainingMs(deadline)) <= 0) {
      return std::nullopt;
    }
    char buffer[256];
    const ssize_t got = ::read(stdout_fd_, buffer, sizeof buffer);
    // At end of output poll still reports the pipe as ready, and the read then returns 0. An
    // unfinished line stays in the buffer, where ReadRest can fetch it.
    if (got <= 0) {
      return std::nullopt;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string SimProcess::ReadRest(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd fd{stdout_fd_, POLLIN, 0};
    if (::poll(&fd, 1, RemainingMs(deadline)) <= 0) {
      break;
    }
    char buffer[256];
    const ssize_t got = ::read(stdout_fd_, buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
  // Reached on timeout, error and end of output alike, so the result may be partial. It begins
  // with what ReadLine left over, and the buffer is emptied.
  return std::exchange(pending_, {});
}

void SimProcess::CloseStdin() {
  ClosePipe(stdin_fd_);
}

std::optional<int> SimProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    // waitpid has no timeout of its own, so the child is polled every 5 ms. The check comes before
    // the deadline test, so a timeout of 0 still looks once.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      Unregister(pid_);
      return status;
    }
    if (Clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<int> SimProcess::Stop(int signal_number, std::chrono::milliseconds timeout) {
  if (reaped_) {
    return std::nullopt;  // the pid may belong to someone else by now
  }
  ::kill(pid_, signal_number);
  return WaitForExit(timeout);
}

std::string DescribeWaitStatus(std::optional<int> status) {
  if (!status) {
    return "still running";
  }
  if (WIFEXITED(*status)) {
    return "exited with " + std::to_string(WEXITSTATUS(*status));
  }
  if (WIFSIGNALED(*status)) {
    return "killed by signal " + std::to_string(WTERMSIG(*status));
  }
  return "wait status " + std::to_string(*status);
}

// A missing status or a death by signal is false for any code, 0 included.
bool ExitedWith(std::optional<int> status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

}  // namespace korvane::testing
