#include "sim/exclusive_access_watch.h"

#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace korvane::sim {

ExclusiveAccessWatch::ExclusiveAccessWatch(const std::string& slave_path, int slave_fd)
    : slave_fd_(slave_fd) {
  inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd_ < 0) {
    throw std::system_error(errno, std::generic_category(), "inotify_init1");
  }
  // A failed open (for instance one refused because the port is taken) reports neither event, so the
  // count only follows opens that succeeded.
  if (::inotify_add_watch(inotify_fd_, slave_path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    const int error = errno;
    ::close(inotify_fd_);
    throw std::system_error(error, std::generic_category(), "inotify_add_watch " + slave_path);
  }
}

ExclusiveAccessWatch::~ExclusiveAccessWatch() {
  ::close(inotify_fd_);
}

bool ExclusiveAccessWatch::Drain() {
  alignas(inotify_event) char buffer[4096];
  bool seen = false;
  for (;;) {
    const ssize_t got = ::read(inotify_fd_, buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    for (ssize_t at = 0; at < got;) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      if (event.mask & IN_OPEN) {
        ++open_count_;
      }
      if (event.mask & IN_CLOSE) {
        --open_count_;
      }
      if (event.mask & IN_Q_OVERFLOW) {
        // Lost track: assume nobody has the port open, rather than risk locking the tool out for good.
        open_count_ = 0;
      }
      seen = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
  if (open_count_ < 0) {
    open_count_ = 0;
  }
  return seen;
}

void ExclusiveAccessWatch::Update(std::int64_t now_ns) {
  const bool seen = Drain();
  if (open_count_ > 0) {
    release_due_ns_.reset();
    return;
  }
  if (seen) {
    release_due_ns_ = now_ns + kReleaseGraceNs;
  }
  if (release_due_ns_ && now_ns >= *release_due_ns_) {
    (void)::ioctl(slave_fd_, TIOCNXCL);
    release_due_ns_.reset();
  }
}

}  // namespace korvane::sim
