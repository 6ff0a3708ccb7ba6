#include "platform/window/qt/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <initializer_list>

namespace korvane::platform::qt {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end, for the handler; -1 when none is set up.
volatile sig_atomic_t signal_pipe = -1;

extern "C" void OnTerminationSignal(int signal_number) {
  const int saved = errno;  // a handler must leave errno as it found it
  const int fd = signal_pipe;
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal_number);
    (void)!write(fd, &byte, 1);  // a full pipe already holds a request to quit
  }
  errno = saved;
}

}  // namespace

struct QuitOnTerminationSignals::State {
  int pipe_fds[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier;
  struct sigaction previous[std::size(kSignals)] = {};
  bool installed = false;
};

QuitOnTerminationSignals::QuitOnTerminationSignals() : state_(std::make_unique<State>()) {
  if (pipe2(state_->pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return;  // the signals keep their default: the program ends as before
  }
  state_->notifier = std::make_unique<QSocketNotifier>(state_->pipe_fds[0], QSocketNotifier::Read);
  const int read_end = state_->pipe_fds[0];
  QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, state_->notifier.get(), [read_end] {
    unsigned char drained[16];
    while (read(read_end, drained, sizeof drained) > 0) {
    }
    QCoreApplication::quit();
  });
  signal_pipe = state_->pipe_fds[1];
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // Reads and sleeps of the link that a signal interrupts are resumed: the link waits on the clock.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    (void)sigaction(kSignals[i], &action, &state_->previous[i]);
  }
  state_->installed = true;
}

QuitOnTerminationSignals::~QuitOnTerminationSignals() {
  if (state_->installed) {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      (void)sigaction(kSignals[i], &state_->previous[i], nullptr);
    }
  }
  signal_pipe = -1;
  state_->notifier.reset();
  for (const int fd : state_->pipe_fds) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

}  // namespace korvane::platform::qt
