/*
 * Keeps the due times in the queue from ever decreasing, so the front entry alone tells when the
 * next byte may go.
 */
#include "sim/reply_scheduler.h"

#include <algorithm>

namespace korvane::sim {

void ReplyScheduler::Add(std::uint8_t byte, std::int64_t due_ns) {
  if (!queue_.empty()) {
    // Due times 500 and then 300 are stored as 500 and 500.
    due_ns = std::max(due_ns, queue_.back().due_ns);
  }
  queue_.push_back({byte, due_ns});
}

std::optional<std::int64_t> ReplyScheduler::NextSendTime() const {
  if (queue_.empty()) {
    return std::nullopt;
  }
  std::int64_t at = queue_.front().due_ns;
  if (pace_ && last_sent_ns_) {
    // After a byte sent at 2,000,000 ns, one due at 2,500,000 waits until 3,041,700.
    at = std::max(at, *last_sent_ns_ + kPacedByteGapNs);
  }
  return at;
}

std::optional<std::uint8_t> ReplyScheduler::TakeDue(std::int64_t now_ns) {
  const auto at = NextSendTime();
  if (!at || *at > now_ns) {
    return std::nullopt;
  }
  const std::uint8_t byte = queue_.front().byte;
  queue_.pop_front();
  return byte;
}

}  // namespace korvane::sim
