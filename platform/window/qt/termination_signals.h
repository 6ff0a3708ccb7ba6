#pragma once

#include <memory>

namespace korvane::platform::qt {

// While it lives, SIGTERM, SIGINT and SIGHUP (a logout sends them) end the window's event loop as the close
// box does, rather than killing the program: the form's close path then runs, so the port is closed and its
// lock file removed. The signal only writes a byte to a pipe; the loop reads it and quits.
class QuitOnTerminationSignals {
 public:
  QuitOnTerminationSignals();
  ~QuitOnTerminationSignals();
  QuitOnTerminationSignals(const QuitOnTerminationSignals&) = delete;
  QuitOnTerminationSignals& operator=(const QuitOnTerminationSignals&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korvane::platform::qt
