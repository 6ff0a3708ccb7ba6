/*
 * Turns stop signals into a flag that requested() reads, with the handler doing nothing but set
 * it.
 */
#include "sim/stop_signals.h"

#include <cerrno>
#include <system_error>

namespace korvane::sim {
namespace {

volatile sig_atomic_t stop_requested = 0;

extern "C" void OnStopSignal(int) {
  stop_requested = 1;
}

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

StopSignals::StopSignals() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal_number : kStopSignals) {
    sigaddset(&blocked, signal_number);
  }
  // Also stores the previous mask in wait_mask_, from which the loop below takes the stop signals
  // out.
  if (::sigprocmask(SIG_BLOCK, &blocked, &wait_mask_) != 0) {
    throw std::system_error(errno, std::generic_category(), "sigprocmask");
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kStopSignals) {
    // Removed even if the process inherited them blocked, or they could never interrupt the wait.
    sigdelset(&wait_mask_, signal_number);
    ::sigaction(signal_number, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool StopSignals::requested() const {
  return stop_requested != 0;
}

}  // namespace korvane::sim
