/*
 * WriteBytes checks the first byte of a write against the armed one; on a match AskHost requests
 * the pull and WaitForHangUp watches the same descriptor, all before the inner back end gets the
 * write.
 */
#include "tests/vm/pull_before_write.h"

#include <poll.h>

#include <chrono>
#include <utility>

#include "tests/vm/host_requests.h"

namespace korvane::vm {
namespace {

// Waits, reading nothing, until the descriptor shows a hang-up or an error; false after `timeout`.
bool WaitForHangUp(int fd, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd request{fd, POLLIN, 0};
    // Hang-up and error flags are reported unasked; unread input also wakes poll but does not end
    // the wait.
    if (poll(&request, 1, 20) > 0 && (request.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

PullBeforeWrite::PullBeforeWrite(platform::SerialSystem& system, std::string exchange)
    : ForwardingSerialSystem(system), exchange_(std::move(exchange)) {}

bool PullBeforeWrite::WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                                 std::uint32_t& written) {
  if (armed_ && count > 0 && data[0] == *armed_) {
    // Disarmed first, so one Arm() causes one pull.
    armed_.reset();
    outcome_ = AskHost(exchange_, "unplug", std::chrono::seconds(60));
    if (outcome_ == "done" && !WaitForHangUp(static_cast<int>(port), std::chrono::seconds(30))) {
      outcome_ = "the port showed no hang-up after the adapter was pulled";
    }
  }
  // Forwarded even when the pull failed; PullOutcome() carries that failure to the test.
  return inner().WriteBytes(port, data, count, written);
}

}  // namespace korvane::vm
