// Reply bytes waiting for their time to go out. Kept apart from the event loop so the ordering and pacing
// rules can be checked without a clock.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace korvane::sim {

// Wire time of one byte at 9600 baud 8N1 (10 bits), rounded up to the 1.0417 ms the pacing promises.
inline constexpr std::int64_t kPacedByteGapNs = 1'041'700;

class ReplyScheduler {
 public:
  explicit ReplyScheduler(bool pace) : pace_(pace) {}

  // Bytes leave in the order they were added, each no earlier than its due time; a byte due earlier
  // than the one before it waits for that one, as a single line cannot overtake itself.
  void Add(std::uint8_t byte, std::int64_t due_ns);

  // When the next byte may go out, or nothing if none is waiting.
  std::optional<std::int64_t> NextSendTime() const;

  // The next byte, if it may go out at now_ns; the caller writes it and reports the time with Sent().
  std::optional<std::uint8_t> TakeDue(std::int64_t now_ns);
  void Sent(std::int64_t at_ns) { last_sent_ns_ = at_ns; }

  bool empty() const { return queue_.empty(); }

 private:
  struct Pending {
    std::uint8_t byte;
    std::int64_t due_ns;
  };

  bool pace_;
  std::deque<Pending> queue_;
  std::optional<std::int64_t> last_sent_ns_;
};

}  // namespace korvane::sim
