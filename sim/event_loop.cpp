#include "sim/event_loop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace korvane::sim {
namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

[[noreturn]] void ThrowHungUp() {
  throw std::system_error(EIO, std::generic_category(), "the pseudo-terminal's other side hung up");
}

timespec ToTimespec(std::int64_t ns) {
  timespec result{};
  result.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  result.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return result;
}

}  // namespace

EventLoop::EventLoop(AdapterModel& model, int master_fd, TraceLog& trace, const RunClock& clock,
                     LoopSettings settings)
    : model_(model),
      master_fd_(master_fd),
      trace_(trace),
      clock_(clock),
      settings_(settings),
      scheduler_(settings.pace) {}

void EventLoop::Run(const StopSignals& stop) {
  ExclusiveAccessWatch* const watch = settings_.exclusive_watch;
  while (!stop.requested()) {
    SendDueReplies();
    // The store's answer has gone out above; only now write the image.
    if (model_.WritePendingImage() && !model_.last_store_error().empty()) {
      std::fprintf(stderr, "korvane-sim: store failed: %s\n", model_.last_store_error().c_str());
    }
    if (watch != nullptr) {
      watch->Update(clock_.NowNs());
    }

    // A negative descriptor is skipped by ppoll, which keeps the slots fixed.
    std::array<pollfd, 3> fds{};
    fds[0] = {master_fd_, POLLIN, 0};
    fds[1] = {watch != nullptr ? watch->fd() : -1, POLLIN, 0};
    fds[2] = {settings_.exit_on_stdin_eof ? STDIN_FILENO : -1, POLLIN, 0};

    std::optional<std::int64_t> wake_at = scheduler_.NextSendTime();
    if (watch != nullptr && watch->release_due_ns()) {
      wake_at = std::min(wake_at.value_or(*watch->release_due_ns()), *watch->release_due_ns());
    }
    timespec timeout{};
    const timespec* timeout_pointer = nullptr;
    if (wake_at) {
      const std::int64_t wait_ns = *wake_at - clock_.NowNs();
      timeout = ToTimespec(wait_ns > 0 ? wait_ns : 0);
      timeout_pointer = &timeout;
    }
    if (::ppoll(fds.data(), fds.size(), timeout_pointer, &stop.wait_mask()) < 0) {
      if (errno == EINTR) {
        continue;
      }
      ThrowErrno("ppoll");
    }

    if (fds[0].revents & POLLIN) {
      ReadFromTool();
    } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // Cannot happen on a terminal of our own while our slave descriptor is open; on an attached one it
      // means the program that made it closed its side. Stop rather than spin.
      ThrowHungUp();
    }
    if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) && !DrainStdin()) {
      return;
    }
  }
}

void EventLoop::ReadFromTool() {
  std::array<std::uint8_t, 256> buffer{};
  const ssize_t got = ::read(master_fd_, buffer.data(), buffer.size());
  if (got < 0) {
    if (errno == EAGAIN) {
      return;
    }
    ThrowErrno("read from pseudo-terminal");
  }
  if (got == 0) {
    // End of file: the slave side of an attached terminal whose master was closed.
    ThrowHungUp();
  }
  const std::int64_t now_ns = clock_.NowNs();
  for (ssize_t i = 0; i < got; ++i) {
    const std::uint8_t byte = buffer[static_cast<std::size_t>(i)];
    trace_.ByteIn(now_ns, byte);
    const std::size_t frames_before = model_.command_log().size();
    const std::vector<Reply> replies = model_.Receive(byte, static_cast<std::uint64_t>(now_ns / kNsPerMs));
    if (model_.command_log().size() != frames_before) {
      trace_.Frame(now_ns, model_.command_log().back());
    }
    for (const Reply& reply : replies) {
      scheduler_.Add(reply.byte, now_ns + std::int64_t{reply.delay_ms} * kNsPerMs);
    }
  }
}

void EventLoop::SendDueReplies() {
  while (const auto byte = scheduler_.TakeDue(clock_.NowNs())) {
    const ssize_t put = ::write(master_fd_, &*byte, 1);
    const std::int64_t sent_ns = clock_.NowNs();
    if (put == 1) {
      trace_.ByteOut(sent_ns, *byte);
      scheduler_.Sent(sent_ns);
      continue;
    }
    if (put < 0 && errno != EAGAIN) {
      ThrowErrno("write to pseudo-terminal");
    }
    // The terminal's input queue is full because nobody reads the port. A real adapter's byte would be
    // lost on the line in the same situation, so drop it instead of stalling every later reply.
    if (!warned_full_) {
      std::fprintf(stderr, "korvane-sim: nobody is reading the port; dropping replies\n");
      warned_full_ = true;
    }
  }
}

bool EventLoop::DrainStdin() {
  std::array<char, 256> buffer{};
  const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
  if (got < 0 && errno == EAGAIN) {
    return true;
  }
  return got > 0;
}

}  // namespace korvane::sim
