// A real serial port forgets its exclusive-access flag (TIOCEXCL) when the last program closes it. A
// pseudo-terminal slave keeps the flag for as long as its master exists, so a tool that set it and then
// ended without clearing it (killed, crashed) could never open the port again unless it ran as root. This
// watch counts other programs' opens and closes of the slave and clears the flag once none is left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvane::sim {

class ExclusiveAccessWatch {
 public:
  // A tool often closes the port and opens it again at once (a trial open before the real one), and
  // sets the flag again right after. Clearing only after the port has stayed closed this long keeps the
  // simulator from wiping the flag of such a fresh open.
  static constexpr std::int64_t kReleaseGraceNs = 100'000'000;

  // Opens made before this point, the simulator's own included, are not counted. Throws
  // std::system_error when the path cannot be watched.
  ExclusiveAccessWatch(const std::string& slave_path, int slave_fd);
  ExclusiveAccessWatch(const ExclusiveAccessWatch&) = delete;
  ExclusiveAccessWatch& operator=(const ExclusiveAccessWatch&) = delete;
  ~ExclusiveAccessWatch();

  // Readable when opens or closes have been seen.
  int fd() const { return inotify_fd_; }
  // Takes in the opens and closes seen so far and clears the flag if its time has come. Cheap enough to
  // call on every turn of the event loop.
  void Update(std::int64_t now_ns);
  // When Update() should be called next at the latest, if a release is pending.
  std::optional<std::int64_t> release_due_ns() const { return release_due_ns_; }

  int open_count() const { return open_count_; }

 private:
  // True if any open or close was seen.
  bool Drain();

  int inotify_fd_ = -1;
  int slave_fd_;
  int open_count_ = 0;
  std::optional<std::int64_t> release_due_ns_;
};

}  // namespace korvane::sim
