// Counts the faults the device model injects, by kind, as it answers the tool's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/adapter_model.h"
#include "sim/frame_parser.h"

namespace korvane::testing {

struct FaultTally {
  std::uint64_t dropped = 0, late = 0, garbage = 0, refused_ack = 0, ignored = 0, refused_status = 0;
  std::uint64_t frames = 0;
};

// Hands each byte to the model and counts what it did wrong. The model says nothing about a reply it
// dropped, so a parser of our own follows the stream to know when an answer was due.
class FaultCounter {
 public:
  std::vector<sim::Reply> Receive(sim::AdapterModel& model, std::uint8_t byte, std::uint64_t now_ms,
                                  FaultTally& tally) {
    const std::size_t frames_before = model.command_log().size();
    const std::optional<sim::ParsedEvent> event = parser_.Feed(byte, now_ms);
    bool answer_due = false;
    bool data_query = false;
    if (event) {
      switch (event->kind) {
        case sim::ParsedKind::kPageAddrQuery:
        case sim::ParsedKind::kDataQuery:
          answer_due = true;
          data_query = event->kind == sim::ParsedKind::kDataQuery;
          pending_query_ = true;
          break;
        case sim::ParsedKind::kNext:
          answer_due = pending_query_;
          pending_query_ = false;
          break;
        case sim::ParsedKind::kFrame:
          answer_due = true;
          pending_query_ = false;
          break;
      }
    }
    std::vector<sim::Reply> replies = model.Receive(byte, now_ms);
    if (answer_due && replies.empty()) {
      ++tally.dropped;
    }
    if (replies.size() > 1) {
      ++tally.garbage;
    }
    if (!replies.empty() && replies.back().delay_ms > reply_delay_ms) {
      ++tally.late;
    }
    if (data_query && !replies.empty() && replies.back().byte == sim::kRefusedStatus) {
      ++tally.refused_status;
    }
    for (std::size_t i = frames_before; i < model.command_log().size(); ++i) {
      const sim::CommandRecord& record = model.command_log()[i];
      ++tally.frames;
      if (record.check_ok && record.answer == sim::kNak) {
        ++tally.refused_ack;
      }
      if (record.ignored()) {
        ++tally.ignored;
      }
    }
    return replies;
  }

  // The model's configured delay of every reply; a longer one is a late reply.
  std::uint32_t reply_delay_ms = 0;

 private:
  sim::FrameParser parser_;
  bool pending_query_ = false;
};

}  // namespace korvane::testing
